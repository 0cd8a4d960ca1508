// Drives the brand kit and asset library tools with the official MCP client
// over stdio, as a new user would: a kit pair from a token style sheet with a
// dark scheme, listed, applied with its logo to a document with a full-canvas
// background and three text layers; a logo and a music bed saved into the
// library, found, and the logo placed into the document; then render_preview.
// Usage: node brand-kit-and-library.mjs <server binary>. Exits 0 when all went as expected.
import { connectClient, solidPng } from "./harness.mjs";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";

const png = (width, height) => solidPng(width, height, [0x40, 0x40, 0x40]);
function wav(samples, rate) {
  const header = Buffer.alloc(44);
  header.write("RIFF", 0, "ascii");
  header.writeUInt32LE(36 + samples, 4);
  header.write("WAVEfmt ", 8, "ascii");
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate, 28);
  header.writeUInt16LE(1, 32);
  header.writeUInt16LE(8, 34);
  header.write("data", 36, "ascii");
  header.writeUInt32LE(samples, 40);
  return Buffer.concat([header, Buffer.alloc(samples, 0x80)]);
}

const { client, home, close, call, text } = await connectClient("brand-kit-and-library.mjs");

try {
  const tools = (await client.listTools()).tools.map((t) => t.name);
  for (const name of ["save_brand_kit", "list_brand_kits", "apply_brand_kit", "save_asset", "list_assets", "add_asset_to_document"])
    assert.ok(tools.includes(name), name);

  const logo = path.join(home, "logo.png");
  fs.writeFileSync(logo, png(200, 100));
  const sheet = path.join(home, "tokens.css");
  fs.writeFileSync(
    sheet,
    ":root { --background: #fafafa; --foreground: #111111; --primary: #0F62FE; --font-sans: 'DejaVu Sans', sans-serif; }\n" +
      "@media (prefers-color-scheme: dark) { :root { --background: #0b0b0c; --foreground: #f5f5f5; } }\n",
  );
  const saved = await text("save_brand_kit", { name: "Acme", tokens_path: sheet, brand_kit_id: "acme", logo_path: logo });
  assert.match(saved, /^Saved brand kit 'Acme' \(acme\)\. Logo embedded\./);
  assert.match(saved, /\n\nSaved brand kit 'Acme Dark' \(acme_dark\)\. Logo embedded\./);
  assert.match(saved, /From tokens \(dark\): accent←--primary/);

  const listed = await text("list_brand_kits", {});
  assert.equal(listed.split("\n").length, 2);
  assert.match(listed, /^acme — Acme paint:solid ink:#111111 accent:#0F62FE heading:DejaVu Sans body:DejaVu Sans \[logo\]$/m);

  await call("create_document", { document: "post", width: 1080, height: 1350, background: "#FFFFFF" });
  await call("add_shape_layer", { document: "post", shape: "rectangle", fill: "#777777", name: "Backdrop", frame: { x: 0, y: 0, width: 1080, height: 1350 } });
  for (const [name, size] of [["Headline", 72], ["Sub", 36], ["Footer", 24]])
    await call("add_text_layer", { document: "post", text: name, name, font_size: size, color: "#FF00FF", frame: { x: 80, y: 100 + size * 4, width: 900, height: 120 } });

  const applied = await text("apply_brand_kit", { document: "post", brand_kit_id: "ACME DARK", logo_position: "bottom_right" });
  assert.equal(applied, 'Applied brand kit \'Acme Dark\' to post: background "Backdrop" → brand paint; logo added (bottom_right)');

  const music = path.join(home, "bed.wav");
  fs.writeFileSync(music, wav(16000, 8000));
  assert.match(await text("save_asset", { name: "Calm bed", audio_path: music, tags: ["music"] }), /^Saved audio 'Calm bed' \(asset_[0-9A-F]{8}, 2\.0 s\)/);
  const fromFile = await text("save_asset", { name: "Logo", image_path: logo, tags: ["brand"] });
  const logoId = fromFile.match(/\((asset_[0-9A-F]{8}), 200x100\)/)[1];
  await call("save_asset", { name: "Logo inline", image_base64: png(10, 10).toString("base64") });
  const found = await text("list_assets", { query: "logo" });
  assert.equal(found.split("\n").length, 2);
  assert.match(await text("list_assets", {}), /\[audio, 2\.0 s\] tags: music/);
  assert.match(await text("add_asset_to_document", { document: "post", asset_id: logoId, max_width: 300 }), /^Placed 'Logo' as layer [0-9A-F-]{36}$/);

  const documentText = await text("get_document", { document: "post" });
  assert.match(documentText, /Brand Logo/);
  const preview = await call("render_preview", { document: "post" });
  assert.ok(preview.content.some((item) => item.type === "image" && item.mimeType === "image/png"));
  console.log("ok: brand kits from tokens, applied with a logo; library logo and music bed saved, listed, placed");
} finally {
  await close();
}
