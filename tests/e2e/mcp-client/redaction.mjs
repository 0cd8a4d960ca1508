// Finding and redacting sensitive data through the official MCP client: a screenshot with
// planted secrets is added as an image layer, scanned (secrets listed masked,
// with rectangles), redacted for good with auto-detection, scanned again
// (nothing left) and previewed (black boxes where the secrets were).
// Usage: node redaction.mjs <server binary>. Exits 0 when all held.
import { connectClient } from "./harness.mjs";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

const { client, home, workspace, close, call } = await connectClient("redaction.mjs");
const text = (result) => result.content[0].text;
const rectangles = (reply) =>
  [...reply.matchAll(/ @ (-?\d+),(-?\d+) (\d+)x(\d+) /g)].map((m) => m.slice(1, 5).map(Number));

try {
  // The screenshot: three lines of screen text, two of them secrets.
  await call("create_document", { document: "source", width: 900, height: 300, background: "#FFFFFF" });
  const lines = ["Contact: jane.doe@example.com", "Card 4242 4242 4242 4242", "Meeting notes for Tuesday"];
  for (const [i, copy] of lines.entries()) {
    await call("add_text_layer", {
      document: "source",
      text: copy,
      font_family: "DejaVu Sans",
      font_size: 32,
      color: "#000000",
      frame: { x: 40, y: 40 + 100 * i, width: 820, height: 48 },
    });
  }
  await call("export_image", { document: "source", output: "shot.png", format: "png" });

  await call("create_document", { document: "doc", width: 900, height: 300, background: "#FFFFFF" });
  const added = text(
    await call("add_image_layer", {
      document: "doc",
      image_path: path.join(workspace, "shot.png"),
      name: "Screenshot",
      frame: { x: 0, y: 0, width: 900, height: 300 },
    }),
  );
  const layerId = added.match(/^Added image layer ([0-9A-F-]{36})/)[1];

  const scan = text(await call("detect_sensitive_data", { document: "doc" }));
  assert.match(scan, /^Scanned 1 image layer \(~1 MP total\)\./);
  assert.match(scan, /\nemail \(\d\.\d\d\) "••••\.com" @ \d+,\d+ \d+x\d+ — layer "Screenshot" /);
  assert.match(scan, /\ncreditCard \(\d\.\d\d\) "••••4242" @ \d+,\d+ \d+x\d+ — layer "Screenshot" /);
  assert.ok(!scan.includes("jane.doe") && !scan.includes("4242 4242"), "previews are masked");
  const found = rectangles(scan);
  assert.equal(found.length, 2);

  const redacted = text(await call("redact_layer", { document: "doc", layer_id: layerId, auto: true }));
  assert.match(redacted, /^Redacted 2 regions on "Screenshot" \(solid #000000\)\.\nAuto-detected: 1x creditCard, 1x email\./);

  const rescan = text(await call("detect_sensitive_data", { document: "doc" }));
  assert.equal(rectangles(rescan).length, 0, rescan);

  const preview = await call("render_preview", { document: "doc" });
  const file = path.join(home, "preview.png");
  fs.writeFileSync(file, Buffer.from(preview.content[0].data, "base64"));
  const size = execFileSync("identify", ["-format", "%w %h", file], { encoding: "utf8" }).split(" ").map(Number);
  const scale = size[0] / 900;
  for (const [x, y, w, h] of found) {
    const cx = Math.floor((x + w / 2) * scale);
    const cy = Math.floor((y + h / 2) * scale);
    const rgb = execFileSync(
      "convert",
      [file, "-format", `%[fx:int(255*p{${cx},${cy}}.r)],%[fx:int(255*p{${cx},${cy}}.g)],%[fx:int(255*p{${cx},${cy}}.b)]`, "info:"],
      { encoding: "utf8" },
    );
    assert.equal(rgb, "0,0,0", `black box over the finding at ${x},${y}`);
  }
  console.log("ok: secrets found masked, redacted for good, previewed as black boxes");
} finally {
  await close();
}
