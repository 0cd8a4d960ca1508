// upscale_layer with the official MCP client: the model package's own
// fixture picture upscaled 2x and then 4x, its new size read back with
// get_document and shown by render_preview; then a server that has no model
// folder fails the call with the model error and answers the next call.
// Usage: node upscale-road.mjs <server binary>. Exits 0 when all went as expected.
import { connectClient } from "./harness.mjs";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const fixture = path.join(here, "..", "..", "..", "resources", "models", "fixtures", "fixture.png");
if (!fs.existsSync(fixture)) {
  console.log("skipped: no model in resources/models (scripts/setup installs it)");
  process.exit(0);
}

async function call(client, name, args) {
  const result = await client.callTool({ name, arguments: args });
  const text = result.content[0]?.text ?? "";
  assert.notEqual(result.isError, true, `${name} failed: ${text}`);
  return result;
}
const textOf = (result) => result.content[0].text;

{
  const { client, close } = await connectClient("upscale-road.mjs");
  try {
    await call(client, "create_document", { document: "up", width: 600, height: 600 });
    const added = textOf(
      await call(client, "add_image_layer", {
        document: "up",
        image_path: fixture,
        frame: { x: 44, y: 44, width: 512, height: 512 },
        fit: "stretch",
      }),
    );
    const id = added.match(/layer ([0-9A-F-]{36})/)[1];
    const layerLine = async () =>
      textOf(await call(client, "get_document", { document: "up" }))
        .split("\n")
        .find((line) => line.startsWith(id));
    assert.match(await layerLine(), / image 128x128px .*frame=\(44,44,512,512\)/);

    assert.equal(
      textOf(await call(client, "upscale_layer", { document: "up", layer_id: id.toLowerCase(), factor: 2 })),
      "Upscaled 2x: layer pixels are now 256x256 (frame unchanged)",
    );
    assert.match(await layerLine(), / image 256x256px .*frame=\(44,44,512,512\)/);
    assert.equal(
      textOf(await call(client, "upscale_layer", { document: "up", layer_id: id, factor: 4 })),
      "Upscaled 4x: layer pixels are now 1024x1024 (frame unchanged)",
    );
    assert.match(await layerLine(), / image 1024x1024px .*frame=\(44,44,512,512\)/);
    const preview = await call(client, "render_preview", { document: "up" });
    assert.ok(preview.content.some((item) => item.type === "image" && item.mimeType === "image/png"));
  } finally {
    await close();
  }
}

{
  // The same server, copied away from the source tree: no resources/models.
  const lone = path.join(fs.mkdtempSync(path.join(os.tmpdir(), "corvane-lone-")), "corvane-mcp");
  fs.copyFileSync(process.argv[2], lone);
  fs.chmodSync(lone, 0o755);
  const { client, close } = await connectClient("upscale-road.mjs", lone);
  try {
    await call(client, "create_document", { document: "up", width: 300, height: 300 });
    const added = textOf(await call(client, "add_image_layer", { document: "up", image_path: fixture }));
    const id = added.match(/layer ([0-9A-F-]{36})/)[1];
    const failed = await client.callTool({ name: "upscale_layer", arguments: { document: "up", layer_id: id, factor: 2 } });
    assert.equal(failed.isError, true);
    assert.match(failed.content[0].text, /^Failed to load ML model 'RealESRGAN_x2': .*resources\/models\/README\.md/);
    assert.match(textOf(await call(client, "get_document", { document: "up" })), / image 128x128px /);
  } finally {
    await close();
    fs.rmSync(path.dirname(lone), { recursive: true, force: true });
  }
}

console.log("ok: upscale_layer 2x and 4x, get_document, render_preview, missing model");
