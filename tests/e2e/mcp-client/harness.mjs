// What every client script shares: the server binary from the command line, a
// throw-away home and workspace, and the official client connected over stdio.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";

// The client and the validator are installed by scripts/setup; the tests
// themselves never reach the registry, so a missing install is reported as
// what it is instead of as a failed check.
async function installed(specifier) {
  try {
    return await import(specifier);
  } catch (error) {
    if (error?.code !== "ERR_MODULE_NOT_FOUND") throw error;
    const folder = path.dirname(new URL(import.meta.url).pathname);
    console.error(`${specifier} is not installed in ${folder}/node_modules: run scripts/setup`);
    process.exit(1);
  }
}
const { Client } = await installed("@modelcontextprotocol/sdk/client/index.js");
const { StdioClientTransport } = await installed("@modelcontextprotocol/sdk/client/stdio.js");
const { default: Ajv } = await installed("ajv");

export async function connectClient(scriptName, binaryOverride) {
  const binary = binaryOverride ?? process.argv[2];
  if (!binary) {
    console.error(`usage: node ${scriptName} <corvane-mcp binary>`);
    process.exit(2);
  }
  // The transport hands the child only a minimal environment unless given one:
  // pass ours, with a throw-away home, so the server never touches the real one.
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "corvane-mcp-client-"));
  const workspace = path.join(home, "workspace");
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: path.join(home, ".local/share"),
    XDG_STATE_HOME: path.join(home, ".local/state"),
  };
  const transport = new StdioClientTransport({
    command: binary,
    args: ["--workspace", workspace],
    env,
    stderr: "pipe",
  });
  const client = new Client({ name: `corvane-${path.basename(scriptName, ".mjs")}`, version: "1.0.0" });
  await client.connect(transport);
  // Text recognition and video work under a sanitizer, beside a whole
  // parallel test run, outlast the client's one-minute default.
  const callTool = client.callTool.bind(client);
  const checkArguments = await argumentChecker(client);
  client.callTool = async (params, resultSchema, options) => {
    const result = await callTool(params, resultSchema, { timeout: 240000, ...options });
    // Every argument form the server takes must be one its advertised schema
    // admits, or a client that validates arguments would refuse it.
    if (result.isError !== true) checkArguments(params.name, params.arguments ?? {});
    return result;
  };
  const close = async () => {
    await client.close();
    fs.rmSync(home, { recursive: true, force: true });
  };
  return { client, home, workspace, close, ...toolCalls(client) };
}

// Calls of one client, each naming the tool when it answers otherwise than
// expected: `attempt` takes any answer, `call` (the whole result) and `text`
// (its first text) insist on success, `refused` on an error result and
// returns its message.
export function toolCalls(client) {
  const firstText = (result) => result.content.find((item) => item.type === "text")?.text ?? "";
  const attempt = async (name, args) => {
    const result = await client.callTool({ name, arguments: args });
    return { text: firstText(result), isError: result.isError === true };
  };
  const call = async (name, args) => {
    const result = await client.callTool({ name, arguments: args });
    assert.notEqual(result.isError, true, `${name} failed: ${firstText(result)}`);
    return result;
  };
  const text = async (name, args) => firstText(await call(name, args));
  const refused = async (name, args) => {
    const { text, isError } = await attempt(name, args);
    assert.equal(isError, true, `${name} should have failed: ${text}`);
    return text;
  };
  return { attempt, call, text, refused };
}

// The server binary copied away from the source tree, where it finds no
// model installed in resources/models: a fresh machine. `remove()` deletes it.
export function serverWithoutInstalledModels(binary = process.argv[2]) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "corvane-lone-"));
  const copy = path.join(folder, "corvane-mcp");
  fs.copyFileSync(binary, copy);
  fs.chmodSync(copy, 0o755);
  return { binary: copy, remove: () => fs.rmSync(folder, { recursive: true, force: true }) };
}

// The value at a JSON pointer such as "/slides/0/format" inside `data`.
function valueAt(data, pointer) {
  let value = data;
  for (const part of pointer.split("/").slice(1)) {
    if (value === null || typeof value !== "object") return undefined;
    value = value[part.replaceAll("~1", "/").replaceAll("~0", "~")];
  }
  return value;
}

// Whether a refusal is one the server forgives everywhere: a listed word in
// other capitals, true/false written in any case, or null for an argument,
// which counts as leaving it out.
function forgiven(error, args) {
  const value = valueAt(args, error.instancePath);
  if (value === null) return error.instancePath.split("/").length === 2;
  if (typeof value !== "string") return false;
  const lower = value.toLowerCase();
  if (error.keyword === "enum")
    return error.params.allowedValues.some((word) => typeof word === "string" && word.toLowerCase() === lower);
  if (error.keyword === "type" && error.params.type === "boolean") return lower === "true" || lower === "false";
  return false;
}

// A checker of call arguments against the schemas of tools/list, compiled
// with a real JSON-schema validator; it throws naming the tool, the
// arguments and what the schema refused. The validator takes a number or a
// flag written as text, as the server does ("12", "true"), a word that
// differs from a listed one only in letter case, and null for an argument.
// `tolerated(name, argument)` may excuse refusals at an argument path such
// as "formats[].width" (array positions written "[]").
export async function argumentChecker(client, tolerated = () => false) {
  const { tools } = await client.listTools();
  const ajv = new Ajv({ allErrors: true, strict: false, coerceTypes: true });
  const validators = new Map(tools.map((tool) => [tool.name, ajv.compile(tool.inputSchema)]));
  return (name, args) => {
    const validate = validators.get(name);
    assert.ok(validate, `no schema for ${name}`);
    // Coercion rewrites what it validates; the caller's arguments stay as sent.
    if (validate(structuredClone(args))) return;
    const argumentOf = (error) => error.instancePath.slice(1).replace(/\/\d+/g, "[]").replaceAll("/", ".");
    const refused = validate.errors.filter(
      (error) => !forgiven(error, args) && !tolerated(name, argumentOf(error)));
    if (refused.length > 0)
      throw new assert.AssertionError({
        message: `${name} accepted arguments its schema refuses: ${JSON.stringify(args).slice(0, 400)}\n` +
          ajv.errorsText(refused),
      });
  };
}

// The pieces of a PNG file, for scripts that write their own small pictures.
export function crc32(bytes) {
  let crc = ~0;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; k++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return ~crc >>> 0;
}
export function pngChunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

// An opaque 8-bit RGB PNG whose pixel at (x, y), top-down, is `paint(x, y)`.
export function rgbPng(width, height, paint) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bit depth
  header[9] = 2; // RGB
  const rows = [];
  for (let y = 0; y < height; y++) {
    const row = Buffer.alloc(1 + width * 3); // filter byte 0: none
    for (let x = 0; x < width; x++) row.set(paint(x, y), 1 + x * 3);
    rows.push(row);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk("IHDR", header),
    pngChunk("IDAT", zlib.deflateSync(Buffer.concat(rows))),
    pngChunk("IEND", Buffer.alloc(0)),
  ]);
}

// An opaque 8-bit RGB PNG of one colour.
export function solidPng(width, height, rgb) {
  return rgbPng(width, height, () => rgb);
}

// Width and height from a PNG's header (a file, or its bytes).
export function pngSize(source) {
  const bytes = Buffer.isBuffer(source) ? source : fs.readFileSync(source);
  assert.equal(bytes.subarray(1, 4).toString("ascii"), "PNG", Buffer.isBuffer(source) ? "PNG bytes" : source);
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

// An 8-bit RGB or RGBA PNG (a file, or its bytes) decoded to its size and a
// pixel reader; all five row filters are undone.
export function decodePng(source) {
  const bytes = Buffer.isBuffer(source) ? source : fs.readFileSync(source);
  const file = Buffer.isBuffer(source) ? "PNG bytes" : source;
  assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], file);
  let offset = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const data = [];
  while (offset < bytes.length) {
    const length = bytes.readUInt32BE(offset);
    const type = bytes.toString("ascii", offset + 4, offset + 8);
    const body = bytes.subarray(offset + 8, offset + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      assert.equal(body[8], 8, `${file}: 8-bit PNG expected`);
      channels = body[9] === 6 ? 4 : 3;
    } else if (type === "IDAT") data.push(body);
    offset += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = Buffer.alloc(stride * height);
  let previous = Buffer.alloc(stride);
  for (let row = 0; row < height; row++) {
    const filter = raw[row * (stride + 1)];
    const line = Buffer.from(raw.subarray(row * (stride + 1) + 1, (row + 1) * (stride + 1)));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? line[i - channels] : 0;
      const b = previous[i];
      const c = i >= channels ? previous[i - channels] : 0;
      let predictor = 0;
      if (filter === 1) predictor = a;
      else if (filter === 2) predictor = b;
      else if (filter === 3) predictor = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      line[i] = (line[i] + predictor) & 0xff;
    }
    line.copy(pixels, row * stride);
    previous = line;
  }
  const pixel = (x, y) => [...pixels.subarray((y * width + x) * channels, (y * width + x) * channels + 3)];
  return { width, height, pixel };
}
