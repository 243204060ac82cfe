// The safety options seen by the official MCP TypeScript SDK client, over
// both transports: read-only lists only the observing tools and refuses an
// acting one; a pause file and confirmation refuse before the desktop is
// touched (the clipboard tool needs no application to be judged); the
// audit log records both refusals with the transport they came over. A
// client that declares elicitation is asked (over HTTP in an event stream
// answering its call, the answer posted back), and its answer decides.
// Usage: node policy_client.mjs PATH_TO_BINARY
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { freePort } from "./port.mjs";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";
import { ElicitRequestSchema } from "@modelcontextprotocol/sdk/types.js";

const bin = process.argv[2];
assert.ok(bin, "usage: node policy_client.mjs BINARY");

const observing = ["computer_get_app_state", "computer_list_apps", "computer_list_displays",
                   "computer_screen_size", "computer_screenshot", "computer_wait"];
let checks = 0;

async function overStdio(args, body, prepare = () => {}) {
  const client = new Client({ name: "oxel-policy", version: "1.0.0" });
  prepare(client);
  await client.connect(new StdioClientTransport({ command: bin, args, stderr: "inherit" }));
  try { await body(client); } finally { await client.close(); }
}

async function overHttp(args, body, prepare = () => {}) {
  const port = await freePort();
  const token = "policy-" + Math.random().toString(16).slice(2);
  const child = spawn(bin, ["serve", "--addr", `127.0.0.1:${port}`, "--token", token, ...args],
                      { stdio: ["ignore", "ignore", "inherit"] });
  try {
    for (let i = 0; ; i++) {
      const up = await new Promise((resolve) => {
        const s = net.connect(port, "127.0.0.1", () => { s.destroy(); resolve(true); });
        s.on("error", () => resolve(false));
      });
      if (up) break;
      assert.ok(i < 200, "the server never listened");
      await new Promise((r) => setTimeout(r, 50));
    }
    const client = new Client({ name: "oxel-policy", version: "1.0.0" });
    prepare(client);
    await client.connect(new StreamableHTTPClientTransport(
        new URL(`http://127.0.0.1:${port}/mcp`),
        { requestInit: { headers: { Authorization: `Bearer ${token}` } } }));
    try { await body(client); } finally { await client.close(); }
  } finally {
    child.kill("SIGTERM");
  }
}

async function readOnly(client) {
  const { tools } = await client.listTools();
  assert.deepEqual(tools.map((t) => t.name), observing);
  const click = await client.callTool({ name: "computer_click", arguments: { x: 1, y: 1 } });
  assert.equal(click.isError, true);
  assert.match(click.content[0].text, /^unknown tool "computer_click"/);
  const wait = await client.callTool({ name: "computer_wait", arguments: { seconds: 0.01 } });
  assert.equal(wait.isError, undefined);
  checks++;
}

const dir = fs.mkdtempSync(path.join(os.tmpdir(), "oxel-policy-"));
const pause = path.join(dir, "PAUSE");
async function pausedThenConfirm(client) {
  fs.writeFileSync(pause, "");
  const set = { name: "computer_clipboard", arguments: { action: "set", text: "x" } };
  const paused = await client.callTool(set);
  assert.equal(paused.isError, true);
  assert.match(paused.content[0].text, /已暂停/);
  fs.rmSync(pause);
  const unconfirmed = await client.callTool(set);
  assert.equal(unconfirmed.isError, true);
  assert.match(unconfirmed.content[0].text, /需要用户确认.*--confirm-all/);
  checks++;
}

// The audit log names the transport and, over HTTP, the client's address.
function audited(file, transport) {
  const lines = fs.readFileSync(file, "utf8").trim().split("\n").map((l) => JSON.parse(l));
  assert.deepEqual(lines.map((l) => [l.tool, l.outcome]),
                   [["computer_clipboard", "refused"], ["computer_clipboard", "refused"]]);
  for (const l of lines) {
    assert.equal(l.transport, transport);
    if (transport === "http") assert.match(l.peer, /^127\.0\.0\.1:\d+$/);
    assert.deepEqual(l.args.text, { length: 1, sha256: "2d711642b726b04401627ca9fbac32f5c8530fb1903cc4db02258717921a4881" });
  }
  checks++;
}

// The user's answers, in turn; each question shows the tool and the text.
async function asked(over, transport) {
  const log = path.join(dir, `asked-${transport}.log`);
  const answers = ["accept", "decline", "cancel"];
  const questions = [];
  const eliciting = (client) => {
    client.registerCapabilities({ elicitation: {} });
    client.setRequestHandler(ElicitRequestSchema, async (req) => {
      questions.push(req.params.message);
      return { action: answers[questions.length - 1], content: {} };
    });
  };
  await over(["--confirm-all", "--audit-log", log], async (client) => {
    for (const answer of answers) {
      const r = await client.callTool({ name: "computer_clipboard", arguments: { action: "set", text: "hi" } });
      const text = r.content.map((c) => c.text).join("\n");
      if (answer === "accept") assert.doesNotMatch(text, /需要用户确认|拒绝|未确认/);
      if (answer === "decline") assert.match(text, /用户拒绝了该操作/);
      if (answer === "cancel") assert.match(text, /已取消/);
    }
  }, eliciting);
  assert.equal(questions.length, 3);
  for (const q of questions) assert.match(q, /computer_clipboard.*"hi"/);
  const outcomes = fs.readFileSync(log, "utf8").trim().split("\n").map((l) => JSON.parse(l).outcome);
  assert.notEqual(outcomes[0], "refused", "a yes runs the call, whatever the desktop says");
  assert.deepEqual(outcomes.slice(1), ["refused", "refused"]);
  checks++;
}

try {
  for (const [over, transport] of [[overStdio, "stdio"], [overHttp, "http"]]) {
    await asked(over, transport);
    await over(["--read-only"], readOnly);
    const log = path.join(dir, `${transport}.log`);
    await over(["--pause-file", pause, "--confirm-all", "--audit-log", log], pausedThenConfirm);
    audited(log, transport);
  }
} finally {
  fs.rmSync(dir, { recursive: true, force: true });
}
console.log(`policy interop: ${checks} passed, 0 failed`);
