// The user template library with the official MCP client, as a new user
// walks it: three designs saved as one carousel family (with an embedded
// logo), re-laid out to story and landscape formats, the story family
// rendered as a seamless, numbered carousel, the library exported, imported
// back as copies and one copy deleted; then a brand palette saved, listed,
// used to fill a template and deleted.
// Usage: node template-library.mjs <server binary>. Exits 0 when all went as expected.
import { connectClient, decodePng, solidPng } from "./harness.mjs";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";

const { client, home, workspace, close, attempt, text: call } = await connectClient("template-library.mjs");
const store = path.join(home, ".local/share/Corvane/Templates");
const palettes = path.join(home, ".local/share/Corvane/Palettes");


const distance = (p, q) => Math.max(...p.map((v, i) => Math.abs(v - q[i])));
// The largest change from one column to the next along a stretch of rows.
function columnStep(left, xLeft, right, xRight, rows) {
  return Math.max(...rows.map((y) => distance(left.pixel(xLeft, y), right.pixel(xRight, y))));
}

const templateLine = (listing, id) => listing.split("\n").find((line) => line.startsWith(`${id} \u2014 `));
const idsIn = (listing) => [...listing.matchAll(/^(user_\S+) \u2014 /gm)].map((m) => m[1]);
const storedTemplate = (id) => JSON.parse(fs.readFileSync(path.join(store, id, "template.json"), "utf8"));

try {
  // Three designs of one family, each with a full-canvas background, two
  // copy layers and an embedded logo.
  const logo = path.join(home, "logo.png");
  fs.writeFileSync(logo, solidPng(120, 120, [0xff, 0x6a, 0x00]));
  const members = [
    { document: "cover", name: "Launch cover", role: "cover", order: 1 },
    { document: "content", name: "Launch content", role: "content", order: 2 },
    { document: "closing", name: "Launch closing", role: "cta", order: 3 },
  ];
  for (const member of members) {
    const doc = member.document;
    await call("create_document", { document: doc, width: 1080, height: 1080, background: "#FFFFFF" });
    await call("add_shape_layer", {
      document: doc,
      shape: "rectangle",
      fill: "#223344",
      name: "Background",
      frame: { x: 0, y: 0, width: 1080, height: 1080 },
    });
    await call("add_text_layer", {
      document: doc,
      text: `${doc} headline`,
      name: "Headline",
      font_size: 72,
      color: "#FFFFFF",
      frame: { x: 80, y: 300, width: 920, height: 200 },
    });
    await call("add_text_layer", {
      document: doc,
      text: "Short body",
      name: "Body",
      font_size: 36,
      color: "#DDDDDD",
      frame: { x: 80, y: 540, width: 920, height: 200 },
    });
    await call("add_image_layer", { document: doc, image_path: logo, name: "Logo", frame: { x: 40, y: 40, width: 120, height: 120 } });

    const saved = await call("save_as_template", {
      document: doc,
      name: member.name,
      category: "socialMedia",
      text_slot_names: ["Headline", "Body"],
      folder: "Launch",
      family: "launch",
      family_role: member.role,
      family_order: member.order,
    });
    const id = saved.match(/^Saved template '[^']+' \((user_[0-9A-F]{8})\) to /)?.[1];
    assert.ok(id, saved);
    member.id = id;
    assert.equal(
      saved,
      `Saved template '${member.name}' (${id}) to ${path.join(store, id)}. It appears in the app's template gallery ` +
        `and in list_templates. Filed under folder 'Launch'. Part of family 'launch' as ${member.role} (#${member.order}) ` +
        `\u2014 render_carousel accepts family: "launch". 1 image asset(s) embedded \u2014 they round-trip through ` +
        "create_from_template. 2 layers marked as fillable slots.",
    );
    const stored = storedTemplate(id);
    assert.deepEqual([stored.familyId, stored.familyRole, stored.familyOrder, stored.folder], ["launch", member.role, member.order, "Launch"]);
    assert.equal(stored.assets.length, 1);
    member.assetId = stored.assets[0].id;
    assert.deepEqual(fs.readdirSync(path.join(store, id, "assets")), [`${member.assetId}.png`]);
  }
  // The document is only read: saving again under a taken name is refused.
  const clash = await attempt("save_as_template", { document: "cover", name: "Launch cover " });
  assert.equal(clash.isError, true);
  assert.match(clash.text, new RegExp(`^a template named 'Launch cover ' already exists \\(id: ${members[0].id}\\)`));

  const library = await call("list_templates", { folder: "Launch" });
  assert.equal(library.split("\n")[0], '3 templates matching folder "Launch".');
  for (const member of members)
    assert.equal(
      templateLine(library, member.id),
      `${member.id} \u2014 ${member.name} [socialMedia] 1080x1080, 4 layers [theme: dark #223344] [folder: Launch] ` +
        `[family: launch ${member.role} #${member.order}] | slots: text "Headline" (default: "${member.document} headline"), ` +
        'text "Body" (default: "Short body") | fields: headline\u2192"Headline", subheadline\u2192"Body"',
    );

  // Field names reach the layers that the listing's fields name: here
  // subheadline is "Body", so a "body" entry fills nothing and says so.
  assert.equal(
    await call("fill_template", { document: "card", template_id: members[0].id, texts: { headline: "Hello", body: "Lost copy" } }),
    `Created card.corvane from 'Launch cover' with 2 text and 0 image slots filled. Warnings: no slot named "body"`,
  );
  assert.equal(
    await call("fill_template", { document: "card", template_id: members[0].id, texts: { headline: "Hello", subheadline: "Kept copy" } }),
    "Created card.corvane from 'Launch cover' with 2 text and 0 image slots filled",
  );
  assert.match(await call("get_document", { document: "card" }), /text\("Kept copy"\) "Body"/);

  // Every member re-laid to a story and a landscape format, each format its own family.
  for (const member of members) {
    for (const [target, size, family] of [
      ["STORY", [1080, 1920], "launch-story"],
      ["landscape", [1920, 1080], "launch-landscape"],
    ]) {
      const label = target.toLowerCase();
      assert.equal(
        await call("relayout_template", { template_id: member.id, targets: [target], family_id: family, folder: "Formats" }),
        `Re-laid out ${member.id} into 1 variant(s):\n${member.id}_${label} \u2014 ${size[0]}\u00d7${size[1]}\n` +
          "Backgrounds re-bleed, type scales by the uniform factor (floor 8.0pt), and content is kept inside each " +
          "format's safe area. Fill them with fill_template / render_template_batch as usual; run lint_design to check the result.",
      );
      const variant = storedTemplate(`${member.id}_${label}`);
      assert.equal(variant.name, `${member.name} \u2014 ${size[0]}\u00d7${size[1]}`);
      assert.deepEqual([variant.canvas.width, variant.canvas.height], size);
      assert.deepEqual([variant.familyId, variant.familyRole, variant.familyOrder, variant.folder], [family, member.role, member.order, "Formats"]);
      const background = variant.layers.find((layer) => layer.name === "Background");
      assert.deepEqual([background.transform.x, background.transform.y, background.transform.width, background.transform.height], [0, 0, ...size]);
      // The logo goes with the variant, picture and all.
      assert.deepEqual(variant.assets.map((asset) => asset.id), [member.assetId]);
      assert.deepEqual(
        fs.readFileSync(path.join(store, variant.id, "assets", `${member.assetId}.png`)),
        fs.readFileSync(path.join(store, member.id, "assets", `${member.assetId}.png`)),
      );
    }
  }
  // The sources are left as they were.
  for (const member of members) assert.deepEqual(storedTemplate(member.id).canvas.height, 1080);

  // The story family as a seamless, numbered carousel: cover, content twice, closing.
  const slides = [
    { texts: { headline: "Meet Nimbo", subheadline: "Plans your week" } },
    { texts: { headline: "Deep work first" } },
    { texts: { Headline: "Fewer meetings", Body: "Blocks that hold" } },
    { texts: { headline: "Try it free" } },
  ];
  const carousel = await call("render_carousel", {
    family: "LAUNCH-STORY",
    slides,
    output_dir: "carousel",
    seamless: true,
    seamless_colors: ["#0B1F3A", "#FF6A00", "#3A7BD5"],
    seamless_seed: 7,
    numbering: true,
  });
  const folder = fs.realpathSync(path.join(workspace, "carousel"));
  const names = ["slide_01.png", "slide_02.png", "slide_03.png", "slide_04.png"];
  // Slides 2 and 4 leave the body as the template has it, and the reply says so.
  const kept = (n) => `slide ${n} (slide_0${n}.png): kept the template's sample text in "Body" \u2014 fill it or the slide shows the sample copy`;
  assert.equal(
    carousel,
    `Carousel: 4 slides (1080x1920, seamless mesh) \u2192\n${names.map((n) => path.join(folder, n)).join("\n")}\nWarnings: ${kept(2)}; ${kept(4)}`,
  );
  assert.deepEqual(fs.readdirSync(folder).sort(), names);
  const images = names.map((name) => decodePng(path.join(folder, name)));
  for (const image of images) assert.deepEqual([image.width, image.height], [1080, 1920]);
  // The mesh runs on across the swipe: the step over a seam is no larger
  // than steps between neighbouring columns inside a slide (the copy and
  // the chip keep clear of the edge rows sampled here).
  const rows = [200, 700, 1000, 1400, 1800];
  for (let i = 0; i + 1 < images.length; i++) {
    const seam = columnStep(images[i], 1079, images[i + 1], 0, rows);
    const inside = Math.max(columnStep(images[i], 1077, images[i], 1078, rows), columnStep(images[i + 1], 1, images[i + 1], 2, rows), 1);
    assert.ok(seam <= inside + 2, `seam ${i + 1}/${i + 2}: step ${seam}, inside ${inside}`);
  }
  // The slides differ from one another: each shows its own slice of the mesh.
  assert.ok(distance(images[0].pixel(540, 1800), images[3].pixel(540, 1800)) > 0);
  // The "i/N" chip, black at 0.35 over the mesh, sits 0.045 × H from the
  // top and 0.045 × W in from the right, one unit high and 2.4 units wide:
  // in linear light it keeps about 0.65 of the backdrop just above it.
  const linear = (v) => ((v /= 255) <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
  const unit = 0.045 * 1920;
  const chipLeft = Math.ceil(1080 - 0.045 * 1080 - 2.4 * unit);
  for (const image of images) {
    const inside = image.pixel(chipLeft + 6, Math.round(unit * 1.5));
    const above = image.pixel(chipLeft + 6, Math.round(unit * 0.5));
    const channel = above.indexOf(Math.max(...above));
    const kept = linear(inside[channel]) / linear(above[channel]);
    assert.ok(kept > 0.55 && kept < 0.75, `chip ${inside} over ${above} keeps ${kept.toFixed(3)}`);
  }

  // The library exported into the workspace: nine templates with their logos.
  const exported = await call("export_templates", { output_dir: "exported" });
  const exportFolder = path.join(fs.realpathSync(workspace), "exported");
  assert.equal(exported, `Exported 9 template(s) to ${exportFolder} \u2014 move/zip that directory and re-import with import_templates.`);
  const allIds = members.flatMap((m) => [m.id, `${m.id}_story`, `${m.id}_landscape`]);
  assert.deepEqual(fs.readdirSync(exportFolder).sort(), [...allIds].sort());
  for (const member of members)
    for (const id of [member.id, `${member.id}_story`, `${member.id}_landscape`]) {
      assert.deepEqual(JSON.parse(fs.readFileSync(path.join(exportFolder, id, "template.json"), "utf8")), storedTemplate(id));
      assert.deepEqual(fs.readFileSync(path.join(exportFolder, id, "assets", `${member.assetId}.png`)), fs.readFileSync(logo));
    }
  const outside = await attempt("export_templates", { output_dir: path.join(home, "elsewhere") });
  assert.equal(outside.isError, true);
  assert.equal(outside.text, `Output path escapes the workspace: ${path.join(home, "elsewhere")}`);
  assert.equal(fs.existsSync(path.join(home, "elsewhere")), false);

  // Imported back: every id is taken, so every copy gets a fresh one and
  // files under the import's folder; the originals stay as they were.
  const imported = await call("import_templates", { source_dir: "exported", folder: "Imported" });
  const importLines = imported.split("\n");
  assert.equal(importLines[0], "Imported 9 template(s):");
  const copies = importLines.slice(1).map((line) => {
    const match = line.match(/^(user_[0-9A-F]{8}) \u2014 (.+)$/);
    assert.ok(match, line);
    return { id: match[1], name: match[2] };
  });
  const originalNames = members.flatMap((m) => [m.name, `${m.name} \u2014 1080\u00d71920`, `${m.name} \u2014 1920\u00d71080`]);
  assert.deepEqual(copies.map((c) => c.name).sort(), [...originalNames].sort());
  assert.equal(new Set(copies.map((c) => c.id)).size, 9);
  for (const copy of copies) assert.ok(!allIds.includes(copy.id), copy.id);

  const importedListing = await call("list_templates", { folder: "Imported" });
  assert.equal(importedListing.split("\n")[0], '9 templates matching folder "Imported".');
  assert.deepEqual(idsIn(importedListing).sort(), copies.map((c) => c.id).sort());
  const coverCopy = copies.find((c) => c.name === "Launch cover");
  assert.match(templateLine(importedListing, coverCopy.id), /\[folder: Imported\] \[family: launch cover #1\]/);
  assert.deepEqual(fs.readdirSync(path.join(store, coverCopy.id, "assets")), [`${members[0].assetId}.png`]);
  assert.deepEqual(idsIn(await call("list_templates", { folder: "Launch" })).sort(), members.map((m) => m.id).sort());

  // Deleting the cover's copy removes that copy alone.
  assert.equal(
    await call("delete_template", { template_id: coverCopy.id }),
    `Deleted template 'Launch cover' (${coverCopy.id}). It was filed under folder 'Imported'.`,
  );
  assert.equal(fs.existsSync(path.join(store, coverCopy.id)), false);
  const afterDelete = await call("list_templates", { query: "launch c" });
  const remaining = idsIn(afterDelete);
  assert.ok(!remaining.includes(coverCopy.id));
  for (const id of [...allIds, ...copies.filter((c) => c !== coverCopy).map((c) => c.id)]) {
    assert.ok(remaining.includes(id), `${id} is still listed`);
    assert.ok(fs.existsSync(path.join(store, id, "template.json")), `${id} is still stored`);
  }
  for (const [id, message] of [
    [coverCopy.id, `no user template with id ${coverCopy.id} \u2014 use list_templates to find the exact id.`],
    ["Launch cover", "no user template with id Launch cover \u2014 use list_templates to find the exact id."],
    ["blank_1080x1080", "blank_1080x1080 is a core template and can't be deleted."],
  ]) {
    const refused = await attempt("delete_template", { template_id: id });
    assert.deepEqual(refused, { text: message, isError: true });
  }

  // A brand palette: saved, listed, used, deleted.
  const savedPalette = await call("save_palette", { name: "Brand Night", paint: "#0B1F3A", ink: "#F5F5F5", accent: "#FF6A00" });
  const paletteId = savedPalette.match(/^Saved palette 'Brand Night' \((user_brand_night_[0-9a-f]{6})\)\. /)?.[1];
  assert.ok(paletteId, savedPalette);
  assert.equal(
    savedPalette,
    `Saved palette 'Brand Night' (${paletteId}). Use it via the palette argument on create_from_template / ` +
      "fill_template / render_template_batch, or the in-app palette picker.",
  );
  const paletteFile = path.join(palettes, `${paletteId}.json`);
  const stored = JSON.parse(fs.readFileSync(paletteFile, "utf8"));
  assert.equal(stored.family, "My palettes");
  assert.deepEqual(stored.sub, { r: 0, g: 0, b: 0, a: 0.62 });
  const paletteListing = (await call("list_palettes", {})).split("\n");
  assert.equal(paletteListing[0], "Palettes apply to any [palette-swappable] template. Built-ins are immutable; save_palette adds brand palettes.");
  assert.equal(paletteListing.at(-1), `${paletteId} \u2014 Brand Night [My palettes] (user) paint:solid ink:#F5F5F5 accent:#FF6A00`);

  const swappable = (await call("list_templates", { query: "statement" }))
    .split("\n")
    .find((line) => line.includes("1080x1080") && line.includes("[palette-swappable]") && line.includes("[theme: light"));
  assert.ok(swappable, "a light, palette-swappable square template");
  const [, swappableId, swappableName] = swappable.match(/^(\S+) \u2014 (.+?) \[/);
  for (const [document, palette] of [["plain", undefined], ["night", paletteId], ["night-by-name", "brand night"]]) {
    assert.equal(
      await call("fill_template", { document, template_id: swappableId, palette, texts: { headline: "After dark" } }),
      `Created ${document}.corvane from '${swappableName}' with 1 text and 0 image slots filled`,
    );
    await call("export_image", { document, output: `${document}.png`, format: "png" });
  }
  // The palette's paint is the backdrop; the template as designed is light.
  const corner = (name) => decodePng(path.join(workspace, `${name}.png`)).pixel(4, 4);
  assert.ok(distance(corner("plain"), [0x0b, 0x1f, 0x3a]) > 100, `plain ${corner("plain")}`);
  for (const name of ["night", "night-by-name"]) assert.ok(distance(corner(name), [0x0b, 0x1f, 0x3a]) <= 2, `${name} ${corner(name)}`);

  assert.equal(await call("delete_palette", { palette_id: paletteId }), `Deleted palette ${paletteId}.`);
  assert.equal(fs.existsSync(paletteFile), false);
  assert.ok(!(await call("list_palettes", {})).includes(paletteId));
  const gone = await attempt("fill_template", { document: "again", template_id: swappableId, palette: paletteId });
  assert.deepEqual(gone, { text: `Unknown palette "${paletteId}". Use list_palettes.`, isError: true });
  assert.equal(fs.existsSync(path.join(workspace, "again.corvane")), false);
  const builtIn = await attempt("delete_palette", { palette_id: "obsidian" });
  assert.deepEqual(builtIn, { text: "Built-in palettes can't be deleted", isError: true });
  console.log("ok: family saved, re-laid to story and landscape, carousel rendered, library exported, imported and pruned; palette used and deleted");
} finally {
  await close();
}
