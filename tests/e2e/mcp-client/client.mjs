// Connects the official MCP client to the server over stdio, lists the tools,
// pings and calls diagnostics. Usage: node client.mjs <server binary>
// Exits 0 when everything answered as expected.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

const binary = process.argv[2];
if (!binary) {
  console.error("usage: node client.mjs <corvane-mcp binary>");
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
const client = new Client({ name: "corvane-e2e", version: "1.0.0" });

try {
  await client.connect(transport);
  assert.equal(client.getServerVersion()?.name, "corvane");
  assert.match(client.getInstructions() ?? "", /^Corvane document tools\./);

  const { tools } = await client.listTools();
  assert.equal(tools.length, 90, `expected 90 tools, got ${tools.length}`);
  assert.equal(tools[0].name, "list_documents");
  assert.ok(tools.some((tool) => tool.name === "diagnostics"));

  await client.ping();

  const result = await client.callTool({ name: "diagnostics", arguments: {} });
  assert.notEqual(result.isError, true);
  const text = result.content[0]?.text ?? "";
  assert.match(text, /^corvane-mcp 1\.0\.0 — ok\n/);
  assert.ok(text.includes(`\nworkspace: ${fs.realpathSync(workspace)}\n`), text);

  const refused = await client.callTool({ name: "diagnostics", arguments: { verbose: true } });
  assert.equal(refused.isError, true);

  console.log(`ok: ${tools.length} tools, ping, diagnostics`);
} finally {
  await client.close();
  fs.rmSync(home, { recursive: true, force: true });
}
