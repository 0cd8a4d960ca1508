// Drives SVG export and import with the official MCP client over stdio: a
// document of shapes, text, a drawing, a photo and an imported vector group is
// exported as SVG; an icon imports as a vector group, a logo as a picture, and
// a hostile file is refused while the next call still works.
// Usage: node svg-export-import.mjs <server binary>. Exits 0 when all went as expected.
import { connectClient, solidPng } from "./harness.mjs";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";

const png = (width, height) => solidPng(width, height, [0x80, 0x80, 0x80]);

const { client, home, workspace, close, text: call, refused } = await connectClient("svg-export-import.mjs");

try {
  await call("create_document", { document: "card", width: 600, height: 400, background: "#FFFFFF" });
  await call("add_shape_layer", { document: "card", shape: "star", fill: "#FF6A00", frame: { x: 20, y: 20, width: 120, height: 120 } });
  await call("add_text_layer", { document: "card", text: "Fish & \"Chips\"", font_size: 36, frame: { x: 160, y: 30, width: 400, height: 60 } });
  await call("add_drawing_layer", {
    document: "card",
    frame: { x: 20, y: 200, width: 200, height: 100 },
    strokes: [{ points: [[10, 50], [190, 50]], color: "#0000FF", size: 12 }],
  });
  const photo = path.join(home, "photo.png");
  fs.writeFileSync(photo, png(64, 32));
  await call("add_image_layer", { document: "card", image_path: photo, frame: { x: 300, y: 200, width: 256, height: 128 }, fit: "stretch" });

  // An icon in the usual form: paint on the root, currentColor strokes.
  const icon = path.join(home, "icon.svg");
  fs.writeFileSync(
    icon,
    '<?xml version="1.0"?>\n<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" "http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd">\n' +
      '<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" ' +
      'stroke-width="2" color="#336699"><circle cx="12" cy="12" r="10"/><path d="M12 6 L12 12 L16 14"/></svg>',
  );
  const imported = await call("import_svg", { document: "card", path: icon, frame: { x: 500, y: 20, width: 96, height: 96 } });
  assert.match(imported, /^Imported 2 SVG elements as group [0-9A-F-]{36}$/);

  const logo = path.join(home, "logo.svg");
  fs.writeFileSync(logo, '<svg xmlns="http://www.w3.org/2000/svg" width="100" height="50"><rect width="100" height="50" fill="#0A0"/></svg>');
  assert.match(
    await call("import_svg", { document: "card", path: logo, rasterize: true }),
    /^Rasterized SVG → image layer [0-9A-F-]{36} \(200x100 px placed at 100x50\)$/,
  );

  const exported = await call("export_svg", { document: "card", output: "out/card.svg" });
  const file = path.join(workspace, "out", "card.svg");
  assert.equal(exported, `Exported SVG to ${fs.realpathSync(file)}`);
  const svg = fs.readFileSync(file, "utf8");
  assert.match(svg, /^<\?xml version="1.0" encoding="UTF-8"\?>\n<svg xmlns="http:\/\/www.w3.org\/2000\/svg" width="600" height="400" viewBox="0 0 600 400">\n/);
  assert.ok(svg.includes(">Fish &amp; &quot;Chips&quot;</tspan></text>"), svg);
  assert.equal((svg.match(/<image /g) ?? []).length, 3, "photo, drawing and rasterised logo");
  assert.ok(svg.includes('clip-path="url(#clip1)"'), "the imported group");
  assert.ok(svg.includes('stroke="#336699"'), "currentColor resolved");
  assert.ok(svg.trimEnd().endsWith("</svg>"));

  // A hostile file is refused and the server goes on.
  const bomb = path.join(home, "bomb.svg");
  let entities = '<!ENTITY a0 "lollollollollollollollollollol">';
  for (let i = 1; i < 10; i++) entities += `<!ENTITY a${i} "${`&a${i - 1};`.repeat(10)}">`;
  fs.writeFileSync(bomb, `<!DOCTYPE svg [${entities}]><svg><text>&a9;</text></svg>`);
  assert.match(await refused("import_svg", { document: "card", path: bomb }), /^Import failed: SVG parsing failed: limit on input amplification/);
  assert.match(await refused("import_svg", { document: "card", path: "/dev/zero" }), /^path is not a regular file: \/dev\/zero$/);
  assert.match(await call("import_svg", { document: "card", path: logo }), /^Imported 1 SVG elements as group/);
} finally {
  await close();
}
