// remove_background with the official MCP client on a fresh machine (a
// server with no installed model: the built-in segmenter): a product-like
// photo layer cut out, then render_preview; then a broken model file in the
// user's Models folder fails the call with the model error, and the next
// call, with the file gone, works.
// Usage: node background-road.mjs <server binary>. Exits 0 when all went as expected.
import { connectClient } from "./harness.mjs";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";

function crc32(bytes) {
  let crc = ~0;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; k++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return ~crc >>> 0;
}
function chunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}
// An orange disc on a light grey backdrop, RGB.
function productPng(width, height) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = 2;
  const rows = [];
  for (let y = 0; y < height; y++) {
    const row = Buffer.alloc(1 + width * 3);
    for (let x = 0; x < width; x++) {
      const inside = Math.hypot(x - width / 2, y - height / 2) < Math.min(width, height) / 3;
      row.set(inside ? [230, 120, 30] : [214, 214, 218], 1 + x * 3);
    }
    rows.push(row);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", zlib.deflateSync(Buffer.concat(rows))),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

async function call(client, name, args) {
  const result = await client.callTool({ name, arguments: args });
  assert.notEqual(result.isError, true, `${name} failed: ${result.content[0]?.text}`);
  return result;
}

const lone = path.join(fs.mkdtempSync(path.join(os.tmpdir(), "corvane-lone-")), "corvane-mcp");
fs.copyFileSync(process.argv[2], lone);
fs.chmodSync(lone, 0o755);
const { client, home, close } = await connectClient("background-road.mjs", lone);
try {
  const photo = path.join(home, "product.png");
  fs.writeFileSync(photo, productPng(300, 240));
  await call(client, "create_document", { document: "shop", width: 600, height: 480, background: "#2060C0" });
  const added = (await call(client, "add_image_layer", { document: "shop", image_path: photo, frame: { x: 0, y: 0, width: 600, height: 480 } }))
    .content[0].text;
  const id = added.match(/layer ([0-9A-F-]{36})/)[1];

  const reply = (await call(client, "remove_background", { document: "shop", layer_id: id })).content[0].text;
  assert.equal(
    reply,
    "Background removed (feather 2.0, edge cleanup 0.5, colour fringe removed). Render a preview to inspect the edges.\n" +
      "Segmenter: built-in (no model installed)",
  );
  const preview = await call(client, "render_preview", { document: "shop" });
  assert.ok(preview.content.some((item) => item.type === "image" && item.mimeType === "image/png"));

  // A model file that does not load is reported, never skipped for the built-in segmenter.
  const folder = path.join(home, ".local/share/Corvane/Models/BackgroundSegmentation");
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(path.join(folder, "manifest.json"), JSON.stringify({ name: "Broken", file: "model.onnx", input: { multiple: 32 } }));
  fs.writeFileSync(path.join(folder, "model.onnx"), Buffer.from([0x08, 0x07, 0x3a, 0x40, 0x01]));
  const failed = await client.callTool({ name: "remove_background", arguments: { document: "shop", layer_id: id } });
  assert.equal(failed.isError, true);
  assert.match(failed.content[0].text, /^Failed to load ML model 'BackgroundSegmentation': .*See resources\/models\/README\.md\.$/);

  fs.rmSync(folder, { recursive: true, force: true });
  await call(client, "remove_background", { document: "shop", layer_id: id, feather: 0 });
  console.log("ok: remove_background with the built-in segmenter, render_preview, broken model");
} finally {
  await close();
  fs.rmSync(path.dirname(lone), { recursive: true, force: true });
}
