// What scripts/package.sh needs of JSON: asks a built program who it is and
// which tools it has, and writes the bundle manifests and server.json from
// that answer, so that nothing in them is typed by hand.
//   node manifest.mjs query OUT.json -- COMMAND [ARGS...]
//   node manifest.mjs manifest OPTIONS.json INFO.json OUT.json
//   node manifest.mjs server OPTIONS.json OUT.json
import { spawn } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";

const [mode, ...rest] = process.argv.slice(2);
const readJson = (path) => JSON.parse(readFileSync(path, "utf8"));
// Two-space JSON with a final line break: the same bytes on every run.
const writeJson = (path, value) => writeFileSync(path, JSON.stringify(value, null, 2) + "\n");
const fail = (message) => {
  process.stderr.write(`package: ${message}\n`);
  process.exit(1);
};

async function query(out, argv) {
  const child = spawn(argv[0], argv.slice(1), { stdio: ["pipe", "pipe", "inherit"] });
  const timer = setTimeout(() => {
    child.kill("SIGKILL");
    fail(`${argv[0]} did not answer within 120 s`);
  }, 120000);
  const waiting = new Map();
  let buffered = "";
  child.stdout.setEncoding("utf8");
  child.stdout.on("data", (text) => {
    buffered += text;
    let end;
    while ((end = buffered.indexOf("\n")) >= 0) {
      const line = buffered.slice(0, end);
      buffered = buffered.slice(end + 1);
      if (!line.trim()) continue;
      const message = JSON.parse(line);
      const resolve = waiting.get(message.id);
      if (resolve) {
        waiting.delete(message.id);
        resolve(message);
      }
    }
  });
  child.on("exit", (code, signal) => {
    if (waiting.size) fail(`${argv[0]} ended (${signal ?? code}) before it answered`);
  });
  let nextId = 1;
  const call = (method, params) =>
    new Promise((resolve) => {
      const id = nextId++;
      waiting.set(id, resolve);
      child.stdin.write(JSON.stringify({ jsonrpc: "2.0", id, method, params }) + "\n");
    }).then((message) => {
      if (message.error) fail(`${method}: ${JSON.stringify(message.error)}`);
      return message.result;
    });

  const init = await call("initialize", {
    protocolVersion: "2025-06-18",
    capabilities: {},
    clientInfo: { name: "oxel-computer-package", version: "1" },
  });
  child.stdin.write(JSON.stringify({ jsonrpc: "2.0", method: "notifications/initialized" }) + "\n");
  const tools = [];
  let cursor;
  do {
    const page = await call("tools/list", cursor ? { cursor } : {});
    tools.push(...page.tools);
    cursor = page.nextCursor;
  } while (cursor);
  clearTimeout(timer);
  child.stdin.end();
  writeJson(out, { serverInfo: init.serverInfo, tools });
}

// options: platform ("win32" | "linux"), entry (path in the bundle),
// description, long_description, keywords.
function manifest(options, info, out) {
  const { name, version } = info.serverInfo;
  if (!name || !version) fail("the program's initialize answer has no serverInfo name and version");
  if (!info.tools.length) fail("the program lists no tools");
  writeJson(out, {
    manifest_version: "0.3",
    name,
    version,
    description: options.description,
    long_description: options.long_description,
    author: { name: "oxel-computer developers" },
    icon: "icon.png",
    server: {
      type: "binary",
      entry_point: options.entry,
      mcp_config: { command: "${__dirname}/" + options.entry, args: [] },
    },
    tools: info.tools.map((t) => ({ name: t.name, description: t.description })),
    keywords: options.keywords,
    compatibility: { platforms: [options.platform] },
  });
}

// options: name, description, version, packages: [{file, sha256}],
// url (with {version} and {file} in it).
function server(options, out) {
  writeJson(out, {
    $schema: "https://static.modelcontextprotocol.io/schemas/2025-12-11/server.schema.json",
    name: options.name,
    description: options.description,
    version: options.version,
    packages: options.packages.map((p) => ({
      registryType: "mcpb",
      identifier: options.url.replaceAll("{version}", options.version).replaceAll("{file}", p.file),
      fileSha256: p.sha256,
      transport: { type: "stdio" },
    })),
  });
}

if (mode === "query" && rest[1] === "--") await query(rest[0], rest.slice(2));
else if (mode === "manifest") manifest(readJson(rest[0]), readJson(rest[1]), rest[2]);
else if (mode === "server") server(readJson(rest[0]), rest[1]);
else fail(`usage: manifest.mjs query|manifest|server ... (got ${mode})`);
