// remove_background with the official MCP client on a fresh machine (a
// server with no installed model: the built-in segmenter): a product-like
// photo layer cut out, then render_preview; then a broken model file in the
// user's Models folder fails the call with the model error, and the next
// call, with the file gone, works.
// Usage: node remove-background.mjs <server binary>. Exits 0 when all went as expected.
import { connectClient, rgbPng, serverWithoutInstalledModels } from "./harness.mjs";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";

// An orange disc on a light grey backdrop, RGB.
function productPng(width, height) {
  return rgbPng(width, height, (x, y) =>
    Math.hypot(x - width / 2, y - height / 2) < Math.min(width, height) / 3 ? [230, 120, 30] : [214, 214, 218]);
}

const lone = serverWithoutInstalledModels();
const { client, home, close, call } = await connectClient("remove-background.mjs", lone.binary);
try {
  const photo = path.join(home, "product.png");
  fs.writeFileSync(photo, productPng(300, 240));
  await call("create_document", { document: "shop", width: 600, height: 480, background: "#2060C0" });
  const added = (await call("add_image_layer", { document: "shop", image_path: photo, frame: { x: 0, y: 0, width: 600, height: 480 } }))
    .content[0].text;
  const id = added.match(/layer ([0-9A-F-]{36})/)[1];

  const reply = (await call("remove_background", { document: "shop", layer_id: id })).content[0].text;
  assert.equal(
    reply,
    "Background removed (feather 2.0, edge cleanup 0.5, colour fringe removed). Render a preview to inspect the edges.\n" +
      "Segmenter: built-in (no model installed)",
  );
  const preview = await call("render_preview", { document: "shop" });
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
  await call("remove_background", { document: "shop", layer_id: id, feather: 0 });
  console.log("ok: remove_background with the built-in segmenter, render_preview, broken model");
} finally {
  await close();
  lone.remove();
}
