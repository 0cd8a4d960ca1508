// upscale_layer with the official MCP client: the model package's own
// fixture picture upscaled 2x and then 4x, its new size read back with
// get_document and shown by render_preview; then a server that has no model
// folder fails the call with the model error and answers the next call.
// Usage: node upscale-layer.mjs <server binary>. Exits 0 when all went as expected.
import { connectClient, serverWithoutInstalledModels } from "./harness.mjs";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const fixture = path.join(here, "..", "..", "..", "resources", "models", "fixtures", "fixture.png");
if (!fs.existsSync(fixture)) {
  console.log("skipped: no model in resources/models (scripts/setup installs it)");
  process.exit(0);
}

{
  const { close, call, text } = await connectClient("upscale-layer.mjs");
  try {
    await call("create_document", { document: "up", width: 600, height: 600 });
    const added = await text("add_image_layer", {
      document: "up",
      image_path: fixture,
      frame: { x: 44, y: 44, width: 512, height: 512 },
      fit: "stretch",
    });
    const id = added.match(/layer ([0-9A-F-]{36})/)[1];
    const layerLine = async () =>
      (await text("get_document", { document: "up" }))
        .split("\n")
        .find((line) => line.startsWith(id));
    assert.match(await layerLine(), / image 128x128px .*frame=\(44,44,512,512\)/);

    assert.equal(
      await text("upscale_layer", { document: "up", layer_id: id.toLowerCase(), factor: 2 }),
      "Upscaled 2x: layer pixels are now 256x256 (frame unchanged)",
    );
    assert.match(await layerLine(), / image 256x256px .*frame=\(44,44,512,512\)/);
    assert.equal(
      await text("upscale_layer", { document: "up", layer_id: id, factor: 4 }),
      "Upscaled 4x: layer pixels are now 1024x1024 (frame unchanged)",
    );
    assert.match(await layerLine(), / image 1024x1024px .*frame=\(44,44,512,512\)/);
    const preview = await call("render_preview", { document: "up" });
    assert.ok(preview.content.some((item) => item.type === "image" && item.mimeType === "image/png"));
  } finally {
    await close();
  }
}

{
  // The same server, copied away from the source tree: no resources/models.
  const lone = serverWithoutInstalledModels();
  const { close, call, text, refused } = await connectClient("upscale-layer.mjs", lone.binary);
  try {
    await call("create_document", { document: "up", width: 300, height: 300 });
    const added = await text("add_image_layer", { document: "up", image_path: fixture });
    const id = added.match(/layer ([0-9A-F-]{36})/)[1];
    const failed = await refused("upscale_layer", { document: "up", layer_id: id, factor: 2 });
    assert.match(failed, /^Failed to load ML model 'RealESRGAN_x2': .*resources\/models\/README\.md/);
    assert.match(await text("get_document", { document: "up" }), / image 128x128px /);
  } finally {
    await close();
    lone.remove();
  }
}

console.log("ok: upscale_layer 2x and 4x, get_document, render_preview, missing model");
