#!/usr/bin/env bash
# Whole-process stdio throughput: N JSON-RPC lines (initialize, the
# initialized notification, N-2 pings) piped through oxel-computer and
# through the official TypeScript SDK server, in the same run; prints the
# elapsed time, the peak resident memory of each and the ratios. Then
# tools/list in both eras (the SDK server speaks only the initialize era),
# and how soon after a cancellation the next request is answered.
# Usage: bench/stdio_bench.sh BINARY [N=20000] [ROUNDS=5]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$1; n=${2:-20000}; rounds=${3:-5}
peer_src=${PEER_DIR:-$root/../shared/bench}/peer-ts-server.mjs
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }

[ -d "$root/tests/interop/node_modules" ] ||
  (cd "$root/tests/interop" && npm ci --no-audit --no-fund --loglevel=error)
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
# The peer is an ES module: it finds the SDK through a node_modules beside it.
cp "$peer_src" "$work/peer.mjs"
ln -s "$root/tests/interop/node_modules" "$work/node_modules"

{
  echo '{"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}}'
  echo '{"jsonrpc":"2.0","method":"notifications/initialized"}'
  for ((i = 1; i < n - 1; i++)); do
    echo "{\"jsonrpc\":\"2.0\",\"id\":$i,\"method\":\"ping\",\"params\":{}}"
  done
} >"$work/in.jsonl"
want=$((n - 1))
input=$work/in.jsonl

measure() {  # label, command...; prints "seconds kib" of the best round
  local best_s="" best_k=""
  for ((r = 0; r < rounds; r++)); do
    /usr/bin/time -f '%e %M' -o "$work/t" "${@:2}" <"$input" >"$work/out" 2>/dev/null
    local got; got=$(wc -l <"$work/out")
    [ "$got" -eq "$want" ] || { echo "$1 answered $got of $want" >&2; exit 1; }
    read -r s k <"$work/t"
    if [ -z "$best_s" ] || awk "BEGIN{exit !($s < $best_s)}"; then best_s=$s; best_k=$k; fi
  done
  echo "$best_s $best_k"
}

read -r ours_s ours_k < <(measure oxel "$bin")
read -r peer_s peer_k < <(measure peer node "$work/peer.mjs")
awk -v n="$n" -v os="$ours_s" -v ok="$ours_k" -v ps="$peer_s" -v pk="$peer_k" 'BEGIN {
  printf "lines: %d (best of rounds)\n", n
  printf "oxel-computer: %.3f s, %.1f MB resident\n", os, ok / 1024
  printf "TypeScript SDK server: %.3f s, %.1f MB resident\n", ps, pk / 1024
  printf "throughput ratio (SDK time / ours): %.1fx; memory ratio (ours / SDK): %.3f\n", ps / (os > 0 ? os : 0.005), ok / pk
}'

# tools/list: after the handshake in the initialize era; with the version
# in each request's _meta in the stateless era.
{
  echo '{"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}}'
  echo '{"jsonrpc":"2.0","method":"notifications/initialized"}'
  for ((i = 1; i < n - 1; i++)); do
    echo "{\"jsonrpc\":\"2.0\",\"id\":$i,\"method\":\"tools/list\",\"params\":{}}"
  done
} >"$work/list.jsonl"
meta='"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{}}'
for ((i = 1; i < n; i++)); do
  echo "{\"jsonrpc\":\"2.0\",\"id\":$i,\"method\":\"tools/list\",\"params\":{$meta}}"
done >"$work/modern.jsonl"
input=$work/list.jsonl
read -r ol_s _ < <(measure oxel "$bin")
read -r pl_s _ < <(measure peer node "$work/peer.mjs")
input=$work/modern.jsonl
read -r om_s _ < <(measure oxel "$bin")
awk -v n="$n" -v ol="$ol_s" -v pl="$pl_s" -v om="$om_s" 'BEGIN {
  printf "tools/list x %d, initialize era: oxel-computer %.3f s (14 tools), SDK server %.3f s (1 tool)\n", n - 2, ol, pl
  printf "tools/list x %d, stateless era: oxel-computer %.3f s (the SDK server does not speak it)\n", n - 1, om
}'

# Cancellation: a 30 s computer_wait cancelled after 50 ms, then tools/list;
# the time from sending the cancellation to the list's answer, over 40 rounds.
cat >"$work/cancel.mjs" <<'JS'
import { spawn } from "node:child_process";
import readline from "node:readline";
const child = spawn(process.argv[2], [], { stdio: ["pipe", "pipe", "ignore"] });
const waiting = new Map();
readline.createInterface({ input: child.stdout }).on("line", (l) => {
  const m = JSON.parse(l);
  waiting.get(m.id)?.(process.hrtime.bigint());
});
const send = (o) => child.stdin.write(JSON.stringify(o) + "\n");
const times = [];
for (let r = 0, id = 1; r < 40; r++, id += 2) {
  send({ jsonrpc: "2.0", id, method: "tools/call",
         params: { name: "computer_wait", arguments: { seconds: 30 } } });
  await new Promise((ok) => setTimeout(ok, 50));
  const answered = new Promise((ok) => waiting.set(id + 1, ok));
  const t0 = process.hrtime.bigint();
  send({ jsonrpc: "2.0", method: "notifications/cancelled", params: { requestId: id } });
  send({ jsonrpc: "2.0", id: id + 1, method: "tools/list", params: {} });
  times.push(Number((await answered) - t0) / 1e6);
}
child.stdin.end();
times.sort((a, b) => a - b);
console.log(`cancellation to the next answer: p50 ${times[20].toFixed(2)} ms, max ${times.at(-1).toFixed(2)} ms (40 rounds)`);
JS
node "$work/cancel.mjs" "$bin"

# One 5 MB line: a tools/call whose arguments carry 5 MB (the handler reads
# them all) against a ping of the same size (read and parsed, nothing more).
pad=$(head -c 5242880 /dev/zero | tr '\0' x)
printf '{"jsonrpc":"2.0","id":1,"method":"ping","params":{"pad":"%s"}}\n' "$pad" >"$work/read.jsonl"
printf '{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"computer_wait","arguments":{"seconds":0.001,"pad":"%s"}}}\n' "$pad" >"$work/call.jsonl"
best() {  # file; prints the best elapsed seconds of the rounds
  local b=""
  for ((r = 0; r < rounds; r++)); do
    /usr/bin/time -f '%e' -o "$work/t" "$bin" <"$1" >/dev/null 2>&1
    local s; s=$(cat "$work/t")
    if [ -z "$b" ] || awk "BEGIN{exit !($s < $b)}"; then b=$s; fi
  done
  echo "$b"
}
read_s=$(best "$work/read.jsonl"); call_s=$(best "$work/call.jsonl")
awk -v r="$read_s" -v c="$call_s" 'BEGIN {
  printf "5 MB line: read alone %.3f s, answered as a tool call %.3f s (%.1fx)\n", r, c, c / (r > 0 ? r : 0.005)
}'
