// Interop over HTTP: the official MCP TypeScript SDK client with its
// Streamable HTTP transport talks to the built program started as `serve`,
// with the bearer token in the Authorization header.
// Usage: node http_client.mjs PATH_TO_BINARY
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import net from "node:net";
import { freePort } from "./port.mjs";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const bin = process.argv[2];
assert.ok(bin, "usage: node http_client.mjs BINARY");

// Starts the server and resolves with its start-up line.
function startServer(port, token) {
  const child = spawn(bin, ["serve", "--addr", `127.0.0.1:${port}`, "--token", token],
                      { stdio: ["ignore", "ignore", "pipe"] });
  const line = new Promise((resolve, reject) => {
    let err = "";
    const timer = setTimeout(() => reject(new Error(`no start-up line: ${err}`)), 10000);
    child.stderr.on("data", (d) => {
      err += d;
      if (err.includes("\n")) { clearTimeout(timer); resolve(err); }
    });
    child.on("exit", (code) => reject(new Error(`server exited ${code}: ${err}`)));
  });
  return { child, line };
}

// Waits until the port accepts connections (the line comes before listening).
async function waitListening(port) {
  for (let i = 0; i < 100; i++) {
    const ok = await new Promise((resolve) => {
      const s = net.connect(port, "127.0.0.1", () => { s.destroy(); resolve(true); });
      s.on("error", () => resolve(false));
    });
    if (ok) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error("server did not start listening");
}

const token = "interop-" + Math.random().toString(16).slice(2);
const port = await freePort();
const url = new URL(`http://127.0.0.1:${port}/mcp`);
const { child, line } = startServer(port, token);
let checks = 0;
try {
  const startup = await line;
  assert.match(startup, /^\d{4}\/\d\d\/\d\d \d\d:\d\d:\d\d \[mcp\] oxel-computer 监听 http:\/\/127\.0\.0\.1:\d+\/mcp（远程模式；Bearer token: \*\*\*）\n$/);
  assert.ok(!startup.includes(token), "a given token stays out of the log");
  checks++;
  await waitListening(port);

  // Without the token the SDK gets our 401 as an error.
  const anon = new Client({ name: "oxel-interop-anon", version: "1.0.0" });
  await assert.rejects(anon.connect(new StreamableHTTPClientTransport(url)), /401|unauthorized/);
  checks++;

  const errors = [];
  const transport = new StreamableHTTPClientTransport(url, {
    requestInit: { headers: { Authorization: `Bearer ${token}` } },
  });
  const client = new Client({ name: "oxel-interop", version: "1.0.0" });
  client.onerror = (e) => errors.push(e);
  await client.connect(transport);
  const info = client.getServerVersion();
  assert.equal(info.name, "oxel-computer");
  assert.equal(info.version, process.env.OXEL_VERSION);
  assert.deepEqual(client.getServerCapabilities(), { tools: { listChanged: false } });
  assert.equal(transport.protocolVersion, "2025-11-25", "the SDK's latest version is served");
  checks++;

  assert.deepEqual(await client.ping(), {});
  checks++;

  const { tools } = await client.listTools();
  const names = tools.map((t) => t.name);
  assert.deepEqual(names, [...names].sort(), "tools come sorted by name");
  checks++;

  if (names.includes("computer_wait")) {
    const res = await client.callTool({ name: "computer_wait", arguments: { seconds: 0.2 } });
    assert.equal(res.isError, undefined);
    assert.deepEqual(res.content, [{ type: "text", text: "已等待 0.2 秒" }]);
    // HTTP answers are single JSON bodies: no progress reaches the client,
    // and asking for it changes nothing else.
    const reports = [];
    const timed = await client.callTool(
        { name: "computer_wait", arguments: { seconds: 0.6 } }, undefined,
        { onprogress: (p) => reports.push(p) });
    assert.equal(timed.isError, undefined);
    assert.deepEqual(reports, []);
    checks++;
  } else {
    console.log("http interop: computer_wait is not registered in this build; call skipped");
  }

  // A browser page elsewhere is refused before its token is looked at.
  const foreign = await fetch(url, {
    method: "POST",
    headers: { Origin: "http://evil.example", "Content-Type": "application/json",
               Authorization: `Bearer ${token}` },
    body: JSON.stringify({ jsonrpc: "2.0", id: 1, method: "ping" }),
  });
  assert.equal(foreign.status, 403);
  checks++;

  // The GET the SDK tries after initializing got our 405, which it must
  // accept without reporting an error.
  await new Promise((r) => setTimeout(r, 200));
  assert.deepEqual(errors.map(String), []);
  checks++;
  await client.close();
} finally {
  child.kill("SIGTERM");
}
console.log(`http interop: ${checks} passed, 0 failed (port ${port})`);
