// A client of the stateless protocol (2026-07-28), written here from its
// pages as no published client of ours speaks it yet, against the built
// program over both transports; then the probe-then-fallback flow of a
// client that wants the initialize era, cancellation and progress on the
// standard streams. Usage: node modern_client.mjs PATH_TO_BINARY
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { freePort } from "./port.mjs";
import readline from "node:readline";

const bin = process.argv[2];
assert.ok(bin, "usage: node modern_client.mjs BINARY");
const MODERN = "2026-07-28";
const meta = (version = MODERN) => ({
  "io.modelcontextprotocol/protocolVersion": version,
  "io.modelcontextprotocol/clientCapabilities": {},
  "io.modelcontextprotocol/clientInfo": { name: "oxel-modern-test", version: "1" },
});
let checks = 0;
const pass = () => { checks++; };

// ---- the standard streams ----

// The program over its standard streams, one JSON message a line.
class StdioPeer {
  constructor(args = []) {
    this.child = spawn(bin, args, { stdio: ["pipe", "pipe", "inherit"] });
    this.seen = [];
    this.waiters = [];
    readline.createInterface({ input: this.child.stdout }).on("line", (l) => {
      const msg = { at: Date.now(), body: JSON.parse(l) };
      this.seen.push(msg);
      this.waiters = this.waiters.filter((w) => !w(msg));
    });
  }
  send(obj) { this.child.stdin.write(JSON.stringify(obj) + "\n"); }
  // The first message (already seen or to come) that pred accepts.
  next(pred, ms = 5000) {
    const old = this.seen.find(pred);
    if (old) return Promise.resolve(old);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error("no such message in time")), ms);
      this.waiters.push((m) => {
        if (!pred(m)) return false;
        clearTimeout(timer);
        resolve(m);
        return true;
      });
    });
  }
  async call(id, method, params, ms = 5000) {
    this.send({ jsonrpc: "2.0", id, method, params });
    return (await this.next((m) => m.body.id === id, ms)).body;
  }
  async close() {
    this.child.stdin.end();
    await new Promise((r) => this.child.on("exit", r));
  }
}

function checkModernResult(r, what) {
  assert.equal(r.result?.resultType, "complete", `${what}: ${JSON.stringify(r)}`);
  assert.equal(r.result._meta["io.modelcontextprotocol/serverInfo"].name, "oxel-computer");
}

function checkDiscover(r) {
  checkModernResult(r, "server/discover");
  assert.deepEqual(r.result.supportedVersions, [MODERN]);
  assert.deepEqual(r.result.capabilities, { tools: { listChanged: false } });
  assert.ok(Number.isInteger(r.result.ttlMs) && r.result.ttlMs >= 0);
  assert.equal(r.result.cacheScope, "public");
}

async function stdioModern() {
  const p = new StdioPeer();
  checkDiscover(await p.call(1, "server/discover", { _meta: meta() }));
  const list = await p.call(2, "tools/list", { _meta: meta() });
  checkModernResult(list, "tools/list");
  assert.equal(list.result.tools.length, 14);
  assert.ok(list.result.ttlMs >= 0 && list.result.cacheScope === "public");
  const call = await p.call(3, "tools/call", {
    name: "computer_wait", arguments: { seconds: 0.1 }, _meta: meta() });
  checkModernResult(call, "tools/call");
  assert.deepEqual(call.result.content, [{ type: "text", text: "已等待 0.1 秒" }]);
  pass();

  const old = await p.call(4, "tools/list", { _meta: meta("2099-01-01") });
  assert.equal(old.error.code, -32022);
  assert.deepEqual(old.error.data, { supported: [MODERN], requested: "2099-01-01" });
  const bare = await p.call(5, "server/discover", {});
  assert.equal(bare.error.code, -32602);
  const gone = await p.call(6, "ping", { _meta: meta() });
  assert.equal(gone.error.code, -32601);
  pass();
  await p.close();
}

// A client that prefers the initialize era probes first, does not like
// what it hears, and falls back to the handshake on the same process.
async function stdioProbeThenFallback() {
  const p = new StdioPeer();
  const probe = await p.call("probe", "server/discover", { _meta: meta("2099-01-01") });
  assert.equal(probe.error.code, -32022, "a modern error: the server is modern");
  checkDiscover(await p.call("probe2", "server/discover", { _meta: meta() }));
  const init = await p.call(1, "initialize", {
    protocolVersion: "2025-11-25", capabilities: {},
    clientInfo: { name: "legacy", version: "1" } });
  assert.equal(init.result.protocolVersion, "2025-11-25");
  assert.equal(init.result.resultType, undefined, "the initialize era's own shape");
  p.send({ jsonrpc: "2.0", method: "notifications/initialized" });
  const list = await p.call(2, "tools/list", {});
  assert.equal(list.result.resultType, undefined);
  assert.equal(list.result.ttlMs, undefined);
  assert.equal(list.result.tools.length, 14);
  assert.deepEqual((await p.call(3, "ping", {})).result, {});
  pass();
  await p.close();
}

async function stdioCancelAndProgress() {
  const p = new StdioPeer();
  // Cancelled after 200 ms: nothing is ever written for it, and the next
  // request is answered within 300 ms of the cancellation.
  p.send({ jsonrpc: "2.0", id: 50, method: "tools/call",
           params: { name: "computer_wait", arguments: { seconds: 30 } } });
  await new Promise((r) => setTimeout(r, 200));
  const cancelledAt = Date.now();
  p.send({ jsonrpc: "2.0", method: "notifications/cancelled",
           params: { requestId: 50, reason: "test" } });
  p.send({ jsonrpc: "2.0", id: 51, method: "tools/list", params: { _meta: meta() } });
  const next = await p.next((m) => m.body.id === 51);
  assert.ok(next.at - cancelledAt < 300, `answered ${next.at - cancelledAt} ms after the cancel`);
  pass();

  // Progress with a token, at least once a second; none without one.
  const token = "wait-progress";
  const withToken = await p.call(52, "tools/call", {
    name: "computer_wait", arguments: { seconds: 2.2 }, _meta: { progressToken: token } });
  assert.equal(withToken.result.isError, undefined);
  const reports = p.seen.filter((m) => m.body.method === "notifications/progress");
  assert.ok(reports.length >= 3, `${reports.length} reports`);
  assert.ok(reports.every((m) => m.body.params.progressToken === token));
  for (let i = 1; i < reports.length; i++) {
    assert.ok(reports[i].at - reports[i - 1].at <= 1000, "a report at least once a second");
    assert.ok(reports[i].body.params.progress > reports[i - 1].body.params.progress);
  }
  await p.call(53, "tools/call", {
    name: "computer_wait", arguments: { seconds: 1.2 }, _meta: meta() });
  assert.equal(p.seen.filter((m) => m.body.method === "notifications/progress").length,
               reports.length, "no progress without a token");
  pass();
  await p.close();
  assert.ok(!p.seen.some((m) => m.body.id === 50), "nothing was written for the cancelled call");
  pass();
}

// ---- HTTP ----

async function httpModern() {
  const token = "modern-" + Math.random().toString(16).slice(2);
  const port = await freePort();
  // Confirmation asked of every action; the observing calls below need none.
  const child = spawn(bin, ["serve", "--addr", `127.0.0.1:${port}`, "--token", token,
                            "--confirm-all"], { stdio: ["ignore", "ignore", "ignore"] });
  const url = `http://127.0.0.1:${port}/mcp`;
  try {
    for (let i = 0; i < 100; i++) {
      try { await fetch(url, { method: "OPTIONS" }); break; } catch {
        await new Promise((r) => setTimeout(r, 50));
      }
    }
    const post = async (body, headers) => {
      const r = await fetch(url, {
        method: "POST",
        headers: { "Content-Type": "application/json",
                   Accept: "application/json, text/event-stream",
                   Authorization: `Bearer ${token}`, ...headers },
        body: JSON.stringify({ jsonrpc: "2.0", id: 1, ...body }),
      });
      return { status: r.status, body: await r.json() };
    };
    const mirrored = (method, name, version = MODERN) => ({
      "MCP-Protocol-Version": version, "Mcp-Method": method,
      ...(name ? { "Mcp-Name": name } : {}) });

    const d = await post({ method: "server/discover", params: { _meta: meta() } },
                         mirrored("server/discover"));
    assert.equal(d.status, 200);
    checkDiscover(d.body);
    const l = await post({ method: "tools/list", params: { _meta: meta() } },
                         mirrored("tools/list"));
    assert.equal(l.status, 200);
    checkModernResult(l.body, "tools/list");
    assert.equal(l.body.result.tools.length, 14);
    const c = await post({ method: "tools/call", params: {
      name: "computer_wait", arguments: { seconds: 0.1 }, _meta: meta() } },
                         mirrored("tools/call", "computer_wait"));
    assert.equal(c.status, 200);
    checkModernResult(c.body, "tools/call");
    // The name may come Base64-encoded.
    const enc = await post({ method: "tools/call", params: {
      name: "computer_wait", arguments: { seconds: 0.1 }, _meta: meta() } },
      mirrored("tools/call", "=?base64?" + Buffer.from("computer_wait").toString("base64") + "?="));
    assert.equal(enc.status, 200);
    pass();

    const cases = [
      ["name mismatch", { method: "tools/call", params: { name: "computer_wait", arguments: {}, _meta: meta() } },
       mirrored("tools/call", "computer_click"), 400, -32020],
      ["method header missing", { method: "tools/list", params: { _meta: meta() } },
       { "MCP-Protocol-Version": MODERN }, 400, -32020],
      ["version header differs", { method: "tools/list", params: { _meta: meta() } },
       mirrored("tools/list", null, "2025-11-25"), 400, -32020],
      ["unsupported version", { method: "tools/list", params: { _meta: meta("2099-01-01") } },
       mirrored("tools/list", null, "2099-01-01"), 400, -32022],
      ["metadata missing", { method: "tools/list", params: {} },
       mirrored("tools/list"), 400, -32602],
      ["unknown method", { method: "resources/list", params: { _meta: meta() } },
       mirrored("resources/list"), 404, -32601],
    ];
    for (const [what, body, headers, status, code] of cases) {
      const r = await post(body, headers);
      assert.equal(r.status, status, what);
      assert.equal(r.body.error?.code, code, what);
    }
    const v = await post({ method: "tools/list", params: { _meta: meta("2099-01-01") } },
                         mirrored("tools/list", null, "2099-01-01"));
    assert.deepEqual(v.body.error.data, { supported: [MODERN], requested: "2099-01-01" });
    pass();

    // Confirmation over HTTP: asked, then declined.
    const asking = { ...meta(), "io.modelcontextprotocol/clientCapabilities": { elicitation: {} } };
    const set = { name: "computer_clipboard", arguments: { action: "set", text: "x" } };
    const first = await post({ method: "tools/call", params: { ...set, _meta: asking } },
                             mirrored("tools/call", "computer_clipboard"));
    assert.equal(first.body.result?.resultType, "input_required", JSON.stringify(first.body));
    const no = await post({ method: "tools/call", params: {
      ...set, _meta: asking, requestState: first.body.result.requestState,
      inputResponses: { confirm: { action: "decline" } } } },
                          mirrored("tools/call", "computer_clipboard"));
    checkModernResult(no.body, "a declined call");
    assert.match(no.body.result.content[0].text, /用户拒绝了该操作/);
    pass();

    // The initialize era on the same endpoint, byte for byte as before.
    const init = await post({ method: "initialize", params: {
      protocolVersion: "2025-06-18", capabilities: {}, clientInfo: { name: "l", version: "1" } } }, {});
    assert.equal(init.status, 200);
    assert.deepEqual(Object.keys(init.body.result), ["capabilities", "protocolVersion", "serverInfo"]);
    pass();
  } finally {
    child.kill("SIGTERM");
  }
}

// Confirmation through multi round-trip requests (--confirm-all): the call
// answers with an elicitation to show and a state; the retry carries the
// user's answer and the state back. A client that declared elicitation is
// asked; a decline refuses; a yes lets the call through to the back end
// (which may then fail on this machine, but not by a rule).
async function stdioConfirmation() {
  const p = new StdioPeer(["--confirm-all"]);
  const asking = { ...meta(), "io.modelcontextprotocol/clientCapabilities": { elicitation: {} } };
  const set = { name: "computer_clipboard", arguments: { action: "set", text: "x" } };
  const first = await p.call(1, "tools/call", { ...set, _meta: asking });
  assert.equal(first.result?.resultType, "input_required", JSON.stringify(first));
  const ask = first.result.inputRequests.confirm;
  assert.equal(ask.method, "elicitation/create");
  assert.match(ask.params.message, /computer_clipboard/);
  assert.equal(typeof first.result.requestState, "string");
  const answer = (action) => ({ ...set, _meta: asking, requestState: first.result.requestState,
                                inputResponses: { confirm: { action } } });
  const no = await p.call(2, "tools/call", answer("decline"));
  checkModernResult(no, "a declined call");
  assert.equal(no.result.isError, true);
  assert.match(no.result.content[0].text, /用户拒绝了该操作/);
  const yes = await p.call(3, "tools/call", answer("accept"), 60000);
  checkModernResult(yes, "a confirmed call");
  assert.doesNotMatch(yes.result.content[0].text, /策略拒绝/);
  // Without elicitation declared the call is refused, not asked.
  const mute = await p.call(4, "tools/call", { ...set, _meta: meta() });
  assert.match(mute.result.content[0].text, /当前客户端无法向用户确认/);
  pass();
  await p.close();
}

await stdioModern();
await stdioProbeThenFallback();
await stdioCancelAndProgress();
await stdioConfirmation();
await httpModern();
console.log(`modern interop: ${checks} passed, 0 failed`);
