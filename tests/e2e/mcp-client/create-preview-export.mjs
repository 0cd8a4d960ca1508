// The first example of the README through the official MCP client: create a document, add
// layers, look at the preview (decoded, one pixel of a known shape checked),
// then export it in every format and read each file back with an
// independent tool. Usage: node create-preview-export.mjs <server binary>
// Exits 0 when everything answered as expected.
import { connectClient } from "./harness.mjs";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

const { client, home, workspace, close, call } = await connectClient("create-preview-export.mjs");

function run(command, args) {
  return execFileSync(command, args, { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
}

try {

  const created = await call("create_document", { document: "poster", width: 800, height: 600, background: "#FFFFFF" });
  assert.match(created.content[0].text, /^Created poster\.corvane \(800x600\)/);
  // A red block over the top-right quarter and a line of copy under it.
  await call("add_shape_layer", {
    document: "poster",
    shape: "rectangle",
    fill: "#FF0000",
    name: "Block",
    frame: { x: 400, y: 0, width: 400, height: 300 },
  });
  await call("add_text_layer", {
    document: "poster",
    text: "Hello from Corvane",
    name: "Headline",
    color: "#112233",
    font_size: 48,
    frame: { x: 40, y: 380, width: 720, height: 120 },
  });

  const preview = await call("render_preview", { document: "poster", max_dimension: 400 });
  assert.equal(preview.content.length, 1);
  const image = preview.content[0];
  assert.equal(image.type, "image");
  assert.equal(image.mimeType, "image/png");
  const previewFile = path.join(home, "preview.png");
  fs.writeFileSync(previewFile, Buffer.from(image.data, "base64"));
  assert.equal(run("identify", ["-format", "%m %wx%h", previewFile]), "PNG 400x300");
  const pixel = (x, y) =>
    run("convert", [previewFile, "-format", `%[fx:int(255*p{${x},${y}}.r)],%[fx:int(255*p{${x},${y}}.g)],%[fx:int(255*p{${x},${y}}.b)]`, "info:"]);
  assert.equal(pixel(300, 75), "255,0,0", "the red block, top right");
  assert.equal(pixel(100, 75), "255,255,255", "the white ground, top left");

  const probes = [
    ["png", "identify", ["-format", "%m %wx%h"], "PNG 800x600"],
    ["jpeg", "identify", ["-format", "%m %wx%h"], "JPEG 800x600"],
    ["webp", "webpinfo", [], "Width: 800"],
    ["heic", "heif-info", [], "800x600"],
    ["tiff", "identify", ["-format", "%m %wx%h"], "TIFF 800x600"],
    ["gif", "identify", ["-format", "%m %wx%h"], "GIF 800x600"],
    ["bmp", "identify", ["-format", "%m %wx%h"], "BMP 800x600"],
    ["pdf", "pdfinfo", [], "800 x 600 pts"],
  ];
  const root = fs.realpathSync(workspace);
  for (const [format, tool, args, expected] of probes) {
    const output = `exports/poster.${format}`;
    const exported = await call("export_image", { document: "poster", output, format });
    const file = path.join(root, output);
    assert.match(exported.content[0].text, new RegExp(`^Exported ${file.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")} \\(${format}, \\d+ KB\\) \\+ manifest`));
    assert.ok(run(tool, [...args, file]).includes(expected), `${tool} on ${format}`);
    assert.match(run("file", ["-b", file]), /\S/);
    const manifest = JSON.parse(fs.readFileSync(`${file}.manifest.json`, "utf8"));
    assert.equal(manifest.format, format);
    assert.deepEqual(manifest.texts, ["Hello from Corvane"]);
    assert.equal(manifest.bytes, fs.statSync(file).size);
  }

  console.log("ok: create, layers, preview pixel, export png/jpeg/webp/heic/tiff/gif/bmp/pdf");
} finally {
  await close();
}
