// Removing text from a screenshot through the official MCP client: a screenshot is
// added as an image layer and copied with duplicate_layer; inpaint_layer
// removes one line by text_contains, then every other line with auto_text,
// then a square by explicit region; render_preview shows the lines gone and
// the background continued, and the replies name the copy (masked).
// Usage: node text-removal.mjs <server binary>. Exits 0 when all held.
import { connectClient } from "./harness.mjs";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

const { client, home, workspace, close, call } = await connectClient("text-removal.mjs");
const text = (result) => result.content[0].text;

try {
  await call("create_document", { document: "source", width: 600, height: 300, background: "#E8E8E8" });
  const lines = ["Weekly planning notes", "Call the bank at noon", "Release checklist"];
  for (const [i, copy] of lines.entries()) {
    await call("add_text_layer", {
      document: "source",
      text: copy,
      font_family: "DejaVu Sans",
      font_size: 28,
      color: "#000000",
      frame: { x: 40, y: 40 + 90 * i, width: 520, height: 40 },
    });
  }
  await call("add_shape_layer", {
    document: "source",
    shape: "rectangle",
    fill: "#D03030",
    frame: { x: 500, y: 200, width: 40, height: 40 },
  });
  await call("export_image", { document: "source", output: "shot.png", format: "png" });

  await call("create_document", { document: "doc", width: 600, height: 300, background: "#FFFFFF" });
  const added = text(
    await call("add_image_layer", {
      document: "doc",
      image_path: path.join(workspace, "shot.png"),
      name: "Screenshot",
      frame: { x: 0, y: 0, width: 600, height: 300 },
    }),
  );
  const layerId = added.match(/^Added image layer ([0-9A-F-]{36})/)[1];
  const copied = text(await call("duplicate_layer", { document: "doc", layer_id: layerId }));
  const copyId = copied.match(/([0-9A-F]{8}-[0-9A-F-]{27})/)[1];
  await call("set_layer_props", { document: "doc", layer_id: copyId, name: "ops@example.com", visible: false });

  const one = text(await call("inpaint_layer", { document: "doc", layer_id: layerId, auto_text: true, text_contains: "BANK" }));
  assert.match(one, /^Filled \d+ px in 1 area\(s\) on "Screenshot" \(1 region\(s\), padding 6 px\)\. Render a preview to inspect\./);
  assert.match(one, /\nauto_text removed 1 line\(s\): "Call the bank at noon"\./);
  assert.match(one, /\nNOTE: 1 other layer\(s\) share these pixels \(duplicate_layer shares assets\) and changed too: "••••\.com"\./);
  assert.ok(!one.includes("ops@"), "the copy's name is masked");

  const rest = text(await call("inpaint_layer", { document: "doc", layer_id: layerId, auto_text: true }));
  assert.match(rest, /\(2 region\(s\), padding 6 px\)/);
  assert.match(rest, /\nauto_text removed 2 line\(s\): "Weekly planning notes", "Release checklist"\./);

  const square = text(
    await call("inpaint_layer", { document: "doc", layer_id: layerId, regions: [{ x: 500, y: 200, width: 40, height: 40 }] }),
  );
  assert.match(square, /^Filled 2704 px in 1 area\(s\) on "Screenshot" \(1 region\(s\), padding 6 px\)/);

  const preview = await call("render_preview", { document: "doc" });
  const file = path.join(home, "preview.png");
  fs.writeFileSync(file, Buffer.from(preview.content[0].data, "base64"));
  const size = execFileSync("identify", ["-format", "%w %h", file], { encoding: "utf8" }).split(" ").map(Number);
  const scale = size[0] / 600;
  // Nothing dark or red is left where the lines and the square were: the
  // light background runs through.
  const bands = [[40, 40, 520, 40], [40, 130, 520, 40], [40, 220, 440, 40], [500, 200, 40, 40]];
  for (const [x, y, w, h] of bands) {
    const crop = `${Math.floor(w * scale)}x${Math.floor(h * scale)}+${Math.floor(x * scale)}+${Math.floor(y * scale)}`;
    const stats = execFileSync(
      "convert",
      [file, "-crop", crop, "-format", "%[fx:int(255*minima.r)],%[fx:int(255*minima.g)]", "info:"],
      { encoding: "utf8" },
    ).split(",").map(Number);
    assert.ok(stats[0] > 150 && stats[1] > 150, `background continued over ${x},${y} ${w}x${h}: minima ${stats}`);
  }
  console.log("ok: text removed by text_contains, auto_text and region; background continued");
} finally {
  await close();
}
