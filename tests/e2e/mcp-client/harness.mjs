// What every client script shares: the server binary from the command line, a
// throw-away home and workspace, and the official client connected over stdio.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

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
  client.callTool = (params, resultSchema, options) => callTool(params, resultSchema, { timeout: 240000, ...options });
  const close = async () => {
    await client.close();
    fs.rmSync(home, { recursive: true, force: true });
  };
  return { client, home, workspace, close };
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
