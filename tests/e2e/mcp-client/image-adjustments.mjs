// Drives the image-layer tools with the official MCP client over stdio: every
// adjustment, grading, crop and pixel tool changes what render_preview shows,
// and each refusal comes back as an error result while the next call works.
// Usage: node image-adjustments.mjs <server binary>. Exits 0 when all went as expected.
import { connectClient, decodePng, rgbPng } from "./harness.mjs";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";

// An opaque RGB picture: a warm left half and a cool right half with a soft
// vertical ramp, so every correction and band has something to act on.
function photoPng(width, height) {
  return rgbPng(width, height, (x, y) => {
    const ramp = Math.round((y / height) * 40);
    return x < width / 2 ? [150 + ramp, 70 + ramp, 40] : [40 + ramp, 70 + ramp, 140 + ramp];
  });
}
// The pixel at (x, y) of a PNG.
const pngPixel = (bytes, x, y) => decodePng(bytes).pixel(x, y);

const { client, home, close, text: call, refused } = await connectClient("image-adjustments.mjs");

async function refusal(name, args, message) {
  assert.equal(await refused(name, args), message);
}
async function preview() {
  const result = await client.callTool({ name: "render_preview", arguments: { document: "photo" } });
  assert.notEqual(result.isError, true, result.content[0]?.text);
  return Buffer.from(result.content[0].data, "base64");
}

try {
  await call("create_document", { document: "photo", width: 400, height: 300, background: "#000000" });
  const imagePath = path.join(home, "photo.png");
  fs.writeFileSync(imagePath, photoPng(400, 300));
  const added = await call("add_image_layer", {
    document: "photo",
    image_path: imagePath,
    frame: { x: 0, y: 0, width: 400, height: 300 },
  });
  const id = added.match(/layer ([0-9A-F-]{36})/)[1];
  const base = { document: "photo", layer_id: id };

  let shown = await preview();
  const before = pngPixel(shown, 100, 150);
  assert.equal(await call("set_adjustments", { ...base, exposure: 1 }), "Adjustments updated");
  let now = await preview();
  const after = pngPixel(now, 100, 150);
  assert.ok(after[0] > before[0] + 20, `exposure +1 did not brighten: ${before} -> ${after}`);

  const steps = [
    ["set_hsl", { band: "blue", hue: 60, saturation: -0.3 }, /^HSL blue: hue 60\.0, sat -0\.3, lum 0\.0$/],
    ["set_tone_curve", { channel: "rgb", points: [[0, 0.2], [1, 0.8]] }, /^Tone curve rgb set \(2 points\)$/],
    ["apply_filter", { filter_id: "noir" }, /^Applied 'Noir'$/],
    ["crop_layer", { rect: { x: 0, y: 0, width: 200, height: 150 } }, /^Cropped to \(0,0 200x150\)/],
    ["auto_enhance", {}, /^Auto-enhanced \(.*\)\. Render a preview to inspect\.$/],
    ["clone_heal", { mode: "clone", source: [300, 150], path: [[100, 75]], brush_size: 60 }, /^Cloned along 1 points/],
    ["apply_perspective", {
      top_left: [40, 0], top_right: [360, 0], bottom_left: [0, 300], bottom_right: [400, 300],
    }, /^Perspective apply applied \(pixels now 400x300\)$/],
  ];
  for (const [tool, args, reply] of steps) {
    shown = now;
    assert.match(await call(tool, { ...base, ...args }), reply);
    now = await preview();
    assert.ok(!now.equals(shown), `${tool} left the preview unchanged`);
  }

  // Each refusal is an error result, and the next call works.
  const refusals = [
    ["set_adjustments", { document: "photo", layer_id: "nope" }, "No layer nope in photo"],
    ["set_adjustments", { ...base, exposure: "lots" }, 'exposure must be a number (got "lots")'],
    ["apply_filter", { ...base, filter_id: "Warm_Glow" }, 'Unknown filter_id "Warm_Glow" — did you mean "warm_glow"? Use list_filters.'],
    ["crop_layer", { ...base, rect: { width: 0, height: 10 } }, "rect needs positive width/height"],
    ["set_hsl", { ...base, band: "Red" }, "band must be one of: red, orange, yellow, green, aqua, blue, purple, magenta"],
    ["set_tone_curve", { ...base, channel: "red", points: [[0, 0]] }, "points must be 2-5 [x,y] pairs, each 0-1"],
    ["set_tone_curve", { ...base, channel: "red", points: [[0, 0], [1.2, 1]] }, "each point is [x,y] with values 0-1"],
    ["set_tone_curve", { ...base, channel: "luma", points: [[0, 0], [1, 1]] }, "channel must be rgb/red/green/blue"],
    ["auto_enhance", { document: "photo", layer_id: "nope" }, "No layer nope in photo"],
    ["clone_heal", { ...base, source: [10], path: [[1, 2]] }, "source is [x,y] in image pixels (top-down)"],
    ["clone_heal", { ...base, source: [10, 10], path: [] }, "path is [[x,y],…] destination points in image pixels (top-down)"],
    ["clone_heal", { ...base, source: [10, 10], path: [[1, 2, 3]] }, "path points are [x,y] pairs"],
    ["apply_perspective", { ...base, top_left: [0, 0], top_right: [1, 0], bottom_left: [0, 1] },
      "bottom_right is required — [x,y] in image pixels (top-down)"],
    ["apply_perspective", { ...base, top_left: [5, 5], top_right: [5, 5], bottom_left: [5, 5], bottom_right: [5, 5] },
      "perspective result is empty — the four corners must enclose an area"],
  ];
  for (const [tool, args, message] of refusals) {
    await refusal(tool, args, message);
    assert.equal(await call("list_filters", {}).then((text) => text.split("\n").length), 25);
  }
  assert.equal(await call("set_adjustments", { ...base, exposure: 0 }), "Adjustments updated");

  console.log("ok: adjustments, grading, filters, crop, auto-enhance, clone/heal and perspective change the preview");
} finally {
  await close();
}
