// create_from_template with the official MCP client: a design made with the
// document tools is placed in the user library as a template bundle (as
// save_as_template will write it), then turned into new documents, with its
// embedded image, and repainted when a palette is given.
// Usage: node create-from-template.mjs <server binary>. Exits 0 when all went as expected.
import { connectClient, solidPng } from "./harness.mjs";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";

const png = (width, height) => solidPng(width, height, [120, 120, 120]);

const { client, home, workspace, close, text: call } = await connectClient("create-from-template.mjs");
const manifestOf = (name) => JSON.parse(fs.readFileSync(path.join(workspace, `${name}.corvane`, "manifest.json")));

try {
  await call("create_document", { document: "design", width: 800, height: 600 });
  await call("add_shape_layer", {
    document: "design",
    shape: "rectangle",
    fill: "#333333",
    name: "Background",
    frame: { x: 0, y: 0, width: 800, height: 600 },
  });
  const imagePath = path.join(home, "hero.png");
  fs.writeFileSync(imagePath, png(40, 30));
  await call("add_image_layer", { document: "design", image_path: imagePath, name: "Hero" });

  // The design as a user template bundle, its background marked as the paint.
  const design = manifestOf("design");
  design.layers[0].paletteRole = { fill: "paint" };
  const assetId = design.assets[0].id;
  const bundle = path.join(home, ".local/share/Corvane/Templates/promo");
  fs.mkdirSync(path.join(bundle, "assets"), { recursive: true });
  fs.writeFileSync(
    path.join(bundle, "template.json"),
    JSON.stringify({
      id: "promo",
      name: "Promo",
      category: "marketing",
      canvas: design.canvas,
      layers: design.layers,
      assets: design.assets,
    }),
  );
  const heroBytes = fs.readFileSync(path.join(workspace, "design.corvane", "assets", `${assetId}.png`));
  fs.writeFileSync(path.join(bundle, "assets", `${assetId}.png`), heroBytes);

  assert.equal(
    await call("create_from_template", { document: "made", template_id: "promo" }),
    "Created made.corvane from 'Promo' (800x600, 2 layers) with 1 embedded image asset(s)",
  );
  const made = manifestOf("made");
  assert.deepEqual(made.layers.map((l) => l.name), ["Background", "Hero"]);
  for (const layer of made.layers) assert.ok(!design.layers.some((d) => d.id === layer.id), layer.id);
  assert.deepEqual(fs.readFileSync(path.join(workspace, "made.corvane", "assets", `${assetId}.png`)), heroBytes);
  assert.match(await call("get_document", { document: "made" }), /Hero/);

  await call("create_from_template", { document: "sunny", template_id: "promo", palette: "Sunset" });
  const shape = manifestOf("sunny").layers[0].content.data;
  assert.equal(shape.fillColor, undefined);
  assert.equal(shape.fillGradient.angle, 300);

  const refused = await client.callTool({
    name: "create_from_template",
    arguments: { document: "nope", template_id: "Promo" },
  });
  assert.equal(refused.isError, true);
  // Ids are exact; the one in other letter case is offered first.
  assert.match(refused.content[0].text, /^Unknown template_id "Promo" — did you mean "promo", .*\? Use list_templates\.$/);
  assert.ok(!fs.existsSync(path.join(workspace, "nope.corvane")));
} finally {
  await close();
}
