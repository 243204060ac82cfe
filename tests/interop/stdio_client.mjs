// Interop over the standard streams: the official MCP TypeScript SDK client
// starts the built program, initializes, pings and lists the tools.
// Usage: node stdio_client.mjs PATH_TO_BINARY [tool checks...]
import assert from "node:assert/strict";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const bin = process.argv[2];
assert.ok(bin, "usage: node stdio_client.mjs BINARY");

const transport = new StdioClientTransport({ command: bin, args: [], stderr: "inherit" });
const client = new Client({ name: "oxel-interop", version: "1.0.0" });
await client.connect(transport);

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
}
await client.close();
console.log(`stdio interop: ${checks} passed, 0 failed (${tools.length} tools)`);
