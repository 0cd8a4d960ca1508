// Checks every argument object the end-to-end tests sent and the server
// accepted against the schema tools/list advertises, with a real JSON-schema
// validator. Usage: node schema-examples.mjs <server binary> <call log>...
// (call logs are written by the C++ end-to-end tests with
// CORVANE_E2E_CALL_LOG set: one {"name", "arguments", "accepted"} per line).
import { argumentChecker, connectClient } from "./harness.mjs";
import fs from "node:fs";

const logs = process.argv.slice(3);
// Arguments whose handlers take more than their schema states, each listed
// with why (a documented rule such as using the whole part of a fraction),
// so that a new one fails here instead of passing unnoticed. Letter case and
// null arguments, which the server forgives everywhere, need no entry.
const leniencies = JSON.parse(fs.readFileSync(new URL("./schema-leniencies.json", import.meta.url), "utf8"));
const tolerated = (name, argument) =>
  leniencies.some((entry) => entry.tool === name && (argument === entry.argument || argument.startsWith(entry.argument + ".")));
const { client, close } = await connectClient("schema-examples.mjs");
try {
  const check = await argumentChecker(client, tolerated);
  let checked = 0;
  const failures = [];
  for (const log of logs) {
    for (const line of fs.readFileSync(log, "utf8").split("\n")) {
      if (!line.trim()) continue;
      const call = JSON.parse(line);
      if (!call.accepted) continue;
      try {
        check(call.name, call.arguments);
      } catch (error) {
        failures.push(error.message);
      }
      checked++;
    }
  }
  if (checked === 0) throw new Error("no accepted calls in the logs");
  if (failures.length > 0) {
    console.error(failures.join("\n\n"));
    process.exit(1);
  }
  console.log(`ok: ${checked} accepted argument objects validate against tools/list`);
} finally {
  await close();
}
