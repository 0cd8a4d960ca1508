// Filling a user template with the official MCP client: a design made with the
// document tools is placed in the user library as a template with slots, then
// listed, inspected, previewed, filled into a document that renders and
// exports, batch-rendered to files and rendered as a seamless, numbered carousel.
// Usage: node template-fill.mjs <server binary>. Exits 0 when all went as expected.
import { connectClient, pngSize } from "./harness.mjs";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";

const { client, home, workspace, close, call: callResult, text: call } = await connectClient("template-fill.mjs");
const manifestOf = (name) => JSON.parse(fs.readFileSync(path.join(workspace, `${name}.corvane`, "manifest.json")));

try {
  await call("create_document", { document: "design", width: 800, height: 600, background: "#FFFFFF" });
  await call("add_shape_layer", {
    document: "design",
    shape: "rectangle",
    fill: "#223344",
    name: "Background",
    frame: { x: 0, y: 0, width: 800, height: 600 },
  });
  await call("add_text_layer", {
    document: "design",
    text: "Sample headline",
    name: "Headline",
    font_size: 64,
    color: "#FFFFFF",
    frame: { x: 40, y: 40, width: 720, height: 160 },
  });
  const design = manifestOf("design");
  design.layers[1].slotRole = "text";
  const bundle = path.join(home, ".local/share/Corvane/Templates/card");
  fs.mkdirSync(path.join(bundle, "assets"), { recursive: true });
  fs.writeFileSync(
    path.join(bundle, "template.json"),
    JSON.stringify({ id: "card", name: "Card", category: "marketing", canvas: design.canvas, layers: design.layers }),
  );

  const listing = (await call("list_templates", {})).split("\n");
  const line = listing.find((l) => l.startsWith("card \u2014 Card [marketing] 800x600, 2 layers"));
  assert.ok(line, listing.join("\n"));
  assert.match(line, /\| slots: text "Headline" \(default: "Sample headline"\)/);

  const inspected = JSON.parse(await call("inspect_template", { template_id: "card" }));
  assert.deepEqual(inspected.canvas, { width: 800, height: 600 });
  assert.deepEqual(inspected.slots, [{ name: "Headline", role: "text", default_text: "Sample headline" }]);

  const preview = await callResult("preview_template", { template_id: "card", texts: { headline: "Hi" } });
  assert.equal(preview.content[0].text, "card \u2014 Card 800x600");
  assert.equal(preview.content[1].mimeType, "image/png");
  assert.deepEqual(pngSize(Buffer.from(preview.content[1].data, "base64")), [360, 270]);

  assert.equal(
    await call("fill_template", { document: "filled", template_id: "card", texts: { headline: "Filled copy" } }),
    "Created filled.corvane from 'Card' with 1 text and 0 image slots filled",
  );
  assert.match(await call("get_document", { document: "filled" }), /Filled copy/);
  const rendered = await callResult("render_preview", { document: "filled" });
  assert.ok(rendered.content.some((item) => item.type === "image"));
  await call("export_image", { document: "filled", output: "filled.png", format: "png" });
  assert.ok(fs.statSync(path.join(workspace, "filled.png")).size > 0);

  const batch = await call("render_template_batch", {
    template_id: "card",
    output_dir: "batch",
    fills: [{ texts: { Headline: "One" } }, { texts: { Headline: "Two" } }],
  });
  assert.match(batch, /^Wrote 2 assets:/);
  assert.deepEqual(fs.readdirSync(path.join(workspace, "batch")).sort(), ["card_1.png", "card_2.png"]);

  const carousel = await call("render_carousel", {
    template_id: "card",
    output_dir: "carousel",
    slides: [{ texts: { Headline: "First" } }, { texts: { Headline: "Second" } }, {}],
    seamless: true,
    seamless_seed: 5,
    numbering: true,
  });
  const folder = fs.realpathSync(path.join(workspace, "carousel"));
  const names = ["slide_01.png", "slide_02.png", "slide_03.png"];
  // The third slide is left unfilled, and the reply says it shows the sample headline.
  assert.equal(
    carousel,
    `Carousel: 3 slides (800x600, seamless mesh) \u2192\n${names.map((n) => path.join(folder, n)).join("\n")}\n` +
      `Warnings: slide 3 (slide_03.png): kept the template's sample text in "Headline" \u2014 fill it or the slide shows the sample copy`,
  );
  for (const name of names)
    assert.deepEqual(pngSize(path.join(folder, name)), [800, 600]);
} finally {
  await close();
}
