// The generators with the official MCP client: a marketing set of one
// screenshot, a store screenshot pack for two languages, and a social asset
// from a saved brand kit exported as the "Social Media" pack.
// Usage: node generators.mjs <server binary>. Exits 0 when all went as expected.
import { connectClient, pngSize, solidPng } from "./harness.mjs";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";

const { client, home, workspace, close, text: call } = await connectClient("generators.mjs");

try {
  const shot = path.join(home, "shot.png");
  fs.writeFileSync(shot, solidPng(300, 200, [200, 40, 40]));

  const set = await call("generate_marketing_set", { image_path: shot, output_dir: "set" });
  assert.match(set, /^Wrote 7 assets:\n/);
  const sizes = {
    "instagram-square": [1080, 1080],
    "instagram-story": [1080, 1920],
    "instagram-portrait": [1080, 1350],
    "facebook-feed": [1200, 630],
    "twitter-post": [1200, 675],
    "youtube-thumbnail": [1280, 720],
    "linkedin-post": [1200, 627],
  };
  const written = set.split("\n").slice(1);
  assert.equal(written.length, 7);
  for (const [id, [w, h]] of Object.entries(sizes)) {
    const file = written.find((f) => path.basename(f) === `${id}_${w}x${h}.png`);
    assert.ok(file, `${id} missing in ${set}`);
    assert.deepEqual(pngSize(file), [w, h]);
  }

  const slides = (word) => [1, 2].map((n) => ({ texts: { Headline: `${word} ${n}` } }));
  const pack = await call("generate_aso_pack", {
    slides: slides("Plan"),
    localizations: { de: slides("Plane") },
    screenshots: [shot],
    output_dir: "store",
  });
  assert.match(pack, /^ASO pack: 10 file\(s\) \u2192 /);
  for (const language of ["base", "de"]) {
    assert.deepEqual(fs.readdirSync(path.join(workspace, "store", language, "appstore")).sort(), ["slide_01.png", "slide_02.png"]);
    assert.deepEqual(fs.readdirSync(path.join(workspace, "store", language, "googleplay")).sort(), [
      "feature-graphic.png",
      "slide_01.png",
      "slide_02.png",
    ]);
  }
  assert.deepEqual(pngSize(path.join(workspace, "store/de/googleplay/feature-graphic.png")), [1024, 500]);

  fs.writeFileSync(path.join(home, "logo.png"), solidPng(40, 20, [10, 10, 200]));
  await call("save_brand_kit", {
    name: "Road Kit",
    brand_kit_id: "road",
    paint: "#FFFFFF",
    ink: "#111111",
    accent: "#FF3300",
    logo_path: path.join(home, "logo.png"),
  });
  const social = await call("generate_social_asset", {
    document: "post",
    brand_kit_id: "road kit",
    template_id: "screenshot_square",
    texts: { Headline: "Launch day" },
    preset: "Social Media",
  });
  const lines = social.split("\n");
  assert.equal(lines[0], "Generated post.corvane from 'Screenshot \u2014 Square' with brand kit 'Road Kit'.");
  assert.match(lines[1], /^Exported \d+ files to packs\//);
  // Every size is laid out anew from the template: nothing is cropped off.
  assert.ok(!social.includes("Cropped off"), social);
  assert.match(lines[2], /^Lint: /);
  assert.equal(lines.at(-1), "Use render_preview to see it.");
  assert.ok(fs.existsSync(path.join(workspace, "post.corvane", "manifest.json")));
  assert.ok(fs.existsSync(path.join(workspace, "packs", "manifest.json")));
} finally {
  await close();
}
