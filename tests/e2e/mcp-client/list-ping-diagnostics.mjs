// Connects the official MCP client to the server over stdio, lists the tools,
// pings and calls diagnostics. Usage: node list-ping-diagnostics.mjs <server binary>
// Exits 0 when everything answered as expected.
import { connectClient } from "./harness.mjs";
import assert from "node:assert/strict";
import fs from "node:fs";

const { client, home, workspace, close } = await connectClient("list-ping-diagnostics.mjs");

try {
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
  await close();
}
