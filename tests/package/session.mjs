// Starts a packaged program the way a host does and holds one session with
// it over its standard streams: initialize, tools/list, one tool call, end of
// input. What it answers must agree with the bundle's manifest.
//   node session.mjs bundle DIR [--wine]
//       DIR is an unpacked bundle: its manifest's command and arguments are
//       run with ${__dirname} replaced by DIR (under Wine with --wine)
//   node session.mjs program MANIFEST -- COMMAND [ARGS...]
//       a program from an archive, checked against that manifest
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { isDeepStrictEqual } from "node:util";

const args = process.argv.slice(2);
let manifest, argv;
if (args[0] === "bundle") {
  const dir = args[1];
  manifest = JSON.parse(readFileSync(`${dir}/manifest.json`, "utf8"));
  const fill = (s) => s.replaceAll("${__dirname}", dir);
  const config = manifest.server.mcp_config;
  argv = [fill(config.command), ...(config.args ?? []).map(fill)];
  if (args[2] === "--wine") argv.unshift("wine");
} else if (args[0] === "program" && args[2] === "--") {
  manifest = JSON.parse(readFileSync(args[1], "utf8"));
  argv = args.slice(3);
} else {
  console.error("usage: session.mjs bundle DIR [--wine] | program MANIFEST -- COMMAND...");
  process.exit(2);
}
const label = argv.join(" ");
const failures = [];
const check = (what, ok, detail) => {
  if (!ok) failures.push(`${what}${detail === undefined ? "" : `: ${detail}`}`);
};

const child = spawn(argv[0], argv.slice(1), { stdio: ["pipe", "pipe", "pipe"] });
let stderr = "";
child.stderr.setEncoding("utf8");
child.stderr.on("data", (t) => (stderr += t));
const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));
const killer = setTimeout(() => child.kill("SIGKILL"), 90000);

const waiting = new Map();
let buffered = "";
child.stdout.setEncoding("utf8");
child.stdout.on("data", (text) => {
  buffered += text;
  let end;
  while ((end = buffered.indexOf("\n")) >= 0) {
    const line = buffered.slice(0, end);
    buffered = buffered.slice(end + 1);
    let message;
    try {
      message = JSON.parse(line);
    } catch {
      failures.push(`a line on standard output that is not JSON: ${line.slice(0, 200)}`);
      continue;
    }
    waiting.get(message.id)?.(message);
    waiting.delete(message.id);
  }
});
let nextId = 1;
const call = (method, params) =>
  Promise.race([
    new Promise((resolve) => {
      const id = nextId++;
      waiting.set(id, resolve);
      child.stdin.write(JSON.stringify({ jsonrpc: "2.0", id, method, params }) + "\n");
    }),
    exited.then(({ code, signal }) => ({ error: `ended (${signal ?? code}) before answering` })),
  ]);

try {
  const init = await call("initialize", {
    protocolVersion: "2025-06-18",
    capabilities: {},
    clientInfo: { name: "package-check", version: "1" },
  });
  check("initialize answers", init.result, JSON.stringify(init.error));
  const info = init.result?.serverInfo ?? {};
  check("serverInfo names the manifest's program", info.name === manifest.name, info.name);
  check("serverInfo has the manifest's version", info.version === manifest.version, info.version);
  child.stdin.write(JSON.stringify({ jsonrpc: "2.0", method: "notifications/initialized" }) + "\n");

  const list = await call("tools/list", {});
  const tools = (list.result?.tools ?? []).map((t) => ({ name: t.name, description: t.description }));
  const differ = Array.from({ length: Math.max(tools.length, manifest.tools.length) }, (_, i) => i)
    .find((i) => !isDeepStrictEqual(tools[i], manifest.tools[i]));
  check("tools/list equals the manifest's tools", differ === undefined,
    `tool ${differ}: program ${JSON.stringify(tools[differ])}, manifest ${JSON.stringify(manifest.tools[differ])}`);

  // A tool that needs no desktop; it must really wait.
  const started = Date.now();
  const wait = await call("tools/call", { name: "computer_wait", arguments: { seconds: 0.5 } });
  const took = Date.now() - started;
  const text = wait.result?.content?.find((c) => c.type === "text")?.text ?? "";
  check("computer_wait succeeds", wait.result && !wait.result.isError, JSON.stringify(wait.error ?? wait.result));
  check("computer_wait reports half a second", text.includes("0.5"), text);
  check("computer_wait waits half a second", took >= 450, `${took} ms`);

  child.stdin.end();
  const end = await exited;
  check("the end of input ends the program with status 0", end.code === 0, JSON.stringify(end));
} finally {
  clearTimeout(killer);
  child.kill("SIGKILL");
}
if (failures.length) {
  console.error(`FAIL ${label}`);
  for (const f of failures) console.error(`  ${f}`);
  if (stderr) console.error(`  standard error: ${stderr.slice(0, 2000)}`);
  process.exit(1);
}
console.log(`ok ${label}: ${manifest.tools.length} tools, computer_wait answered`);
