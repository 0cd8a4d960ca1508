// Drives the document tools with the official MCP client over stdio: create a
// document, add a text, a shape and an image layer, read the tree back with
// get_document, and check the bundle on disk.
// Usage: node document-layers.mjs <server binary>. Exits 0 when all went as expected.
import { connectClient, solidPng } from "./harness.mjs";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";

// A small opaque grey PNG, written by hand so the script needs no image library.
const png = (width, height) => solidPng(width, height, [0x80, 0x80, 0x80]);

const { client, home, workspace, close, text: call } = await connectClient("document-layers.mjs");
function addedId(text, kind) {
  const match = text.match(new RegExp(`^Added ${kind} layer ([0-9A-F-]{36})`));
  assert.ok(match, text);
  return match[1];
}

try {

  assert.equal(
    await call("create_document", { document: "launch", width: 1080, height: 1350, background: "#101820" }),
    "Created launch.corvane (1080x1350)",
  );
  const textId = addedId(
    await call("add_text_layer", {
      document: "launch",
      text: "Ship it today",
      name: "Headline",
      font_size: 72,
      color: "#FFFFFF",
      frame: { x: 80, y: 120, width: 920, height: 200 },
    }),
    "text",
  );
  const shapeId = addedId(
    await call("add_shape_layer", {
      document: "launch",
      shape: "rectangle",
      fill: "#FF6A00",
      corner_radius: 24,
      name: "Button",
      frame: { x: 80, y: 1100, width: 400, height: 120 },
    }),
    "shape",
  );
  const imagePath = path.join(home, "photo.png");
  fs.writeFileSync(imagePath, png(1000, 500));
  const imageText = await call("add_image_layer", {
    document: "launch",
    image_path: imagePath,
    name: "Photo",
    max_width: 400,
  });
  const imageId = addedId(imageText, "image");
  assert.match(imageText, /\(1000x500\)$/);

  const tree = await call("get_document", { document: "launch" });
  const lines = tree.split("\n");
  assert.equal(lines[0], "canvas 1080x1350 dpi=72 — 3 top-level layers (bottom→top):");
  assert.equal(lines[1], `${textId} text("Ship it today") "Headline" frame=(80,120,920,200)`);
  assert.equal(lines[2], `${shapeId} shape(rectangle) "Button" frame=(80,1100,400,120)`);
  assert.equal(lines[3], `${imageId} image 1000x500px "Photo" frame=(0,150,400,200)`);

  // The bundle on disk holds the same document and the picture's bytes as given.
  const bundle = path.join(workspace, "launch.corvane");
  const manifest = JSON.parse(fs.readFileSync(path.join(bundle, "manifest.json"), "utf8"));
  assert.deepEqual(
    manifest.layers.map((layer) => [layer.id, layer.content.type]),
    [
      [textId, "text"],
      [shapeId, "shape"],
      [imageId, "image"],
    ],
  );
  assert.equal(manifest.assets.length, 1);
  const asset = manifest.assets[0];
  assert.deepEqual(fs.readFileSync(path.join(bundle, "assets", `${asset.id}.png`)), fs.readFileSync(imagePath));
  assert.ok(fs.statSync(path.join(bundle, "thumbnails")).isDirectory());

  const listing = await call("list_documents", {});
  assert.match(listing, /^launch\.corvane — 1080x1350, 3 layers/);

  const refused = await client.callTool({ name: "create_document", arguments: { document: "big", width: 16384, height: 16384 } });
  assert.equal(refused.isError, true);
  assert.equal(refused.content[0].text, "canvas 16384x16384 is ~268 MP — over the 100 MP render budget; use a smaller canvas");

  console.log("ok: create_document, add text/shape/image layers, get_document, bundle on disk");
} finally {
  await close();
}
