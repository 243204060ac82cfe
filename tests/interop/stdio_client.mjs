// Interop over the standard streams: the official MCP TypeScript SDK client
// starts the built program, negotiates 2025-11-25, pings and lists the
// tools, calls computer_wait with progress and cancels one.
// Usage: node stdio_client.mjs PATH_TO_BINARY [tool checks...]
import assert from "node:assert/strict";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const bin = process.argv[2];
assert.ok(bin, "usage: node stdio_client.mjs BINARY");

const transport = new StdioClientTransport({ command: bin, args: [], stderr: "inherit" });
// The client hands the negotiated version to a transport that takes it.
let negotiated;
transport.setProtocolVersion = (v) => { negotiated = v; };
const client = new Client({ name: "oxel-interop", version: "1.0.0" });
await client.connect(transport);
assert.equal(negotiated, "2025-11-25", "the SDK's latest version is served");

const info = client.getServerVersion();
assert.equal(info.name, "oxel-computer");
assert.equal(info.version, process.env.OXEL_VERSION);
assert.deepEqual(client.getServerCapabilities(), { tools: { listChanged: false } });

assert.deepEqual(await client.ping(), {});

const { tools } = await client.listTools();
const names = tools.map((t) => t.name);
assert.deepEqual(names, [...names].sort(), "tools come sorted by name");
for (const t of tools) {
  assert.equal(t.inputSchema.type, "object", `${t.name} has an object schema`);
}
let checks = 3;
if (names.includes("computer_wait")) {
  assert.equal(tools.length, 14, "all fourteen tools are listed");
  const res = await client.callTool({ name: "computer_wait", arguments: { seconds: 0.2 } });
  assert.equal(res.isError, undefined);
  assert.deepEqual(res.content, [{ type: "text", text: "已等待 0.2 秒" }]);
  const bad = await client.callTool({ name: "no_such_tool", arguments: {} });
  assert.equal(bad.isError, true);
  assert.match(bad.content[0].text, /^unknown tool "no_such_tool" \(available: \[computer_activate_app /);
  checks += 2;

  // Progress for a call that asked for it, at least once a second.
  const reports = [];
  const timed = await client.callTool(
      { name: "computer_wait", arguments: { seconds: 1.2 } }, undefined,
      { onprogress: (p) => reports.push(p) });
  assert.equal(timed.isError, undefined);
  assert.ok(reports.length >= 2, `progress reported: ${JSON.stringify(reports)}`);
  for (let i = 1; i < reports.length; i++) {
    assert.ok(reports[i].progress > reports[i - 1].progress, "progress increases");
  }
  assert.equal(reports.at(-1).total, 1.2);
  checks++;

  // Cancelled by the SDK (notifications/cancelled): the call ends, the
  // server answers the next request at once.
  const abort = new AbortController();
  const started = Date.now();
  const long = client.callTool({ name: "computer_wait", arguments: { seconds: 30 } },
                               undefined, { signal: abort.signal });
  setTimeout(() => abort.abort("test"), 200);
  await assert.rejects(long);
  assert.deepEqual(await client.ping(), {});
  const took = Date.now() - started;
  assert.ok(took < 200 + 300, `ping answered ${took - 200} ms after the cancel`);
  checks++;
}
await client.close();
console.log(`stdio interop: ${checks} passed, 0 failed (${tools.length} tools)`);
