#!/usr/bin/env bash
# The official MCP conformance suite's server scenarios that apply to a
# tools-only server, run against `serve` through proxy.mjs (the suite's
# client sends no token). Usage: run.sh PATH_TO_BINARY
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$1
node22="$here/node_modules/.bin/node"  # the suite needs Node 22
suite="$here/node_modules/@modelcontextprotocol/conformance/dist/index.js"
scenarios=(server-initialize ping tools-list dns-rebinding-protection)

tmp=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$tmp"; }
trap cleanup EXIT

token="conformance-$RANDOM$RANDOM"
port=""
for _ in $(seq 20); do  # a free port, found by trying
  p=$((20000 + RANDOM % 40000))
  "$bin" serve --addr "127.0.0.1:$p" --token "$token" 2>"$tmp/server.err" & spid=$!
  sleep 0.3
  if kill -0 "$spid" 2>/dev/null; then port=$p; pids+=("$spid"); break; fi
done
[ -n "$port" ] || { echo "conformance: could not start the server" >&2; exit 1; }

"$node22" "$here/proxy.mjs" "$port" "$token" >"$tmp/proxy.port" & pids+=($!)
for _ in $(seq 100); do [ -s "$tmp/proxy.port" ] && break; sleep 0.05; done
proxy=$(cat "$tmp/proxy.port")

pass=0; failed=0
for s in "${scenarios[@]}"; do
  if timeout 120 "$node22" "$suite" server --url "http://127.0.0.1:$proxy/mcp" \
      --scenario "$s" >"$tmp/$s.log" 2>&1; then
    pass=$((pass+1)); echo "conformance $s: passed"
  else
    failed=$((failed+1)); echo "conformance $s: FAILED"; cat "$tmp/$s.log"
  fi
done
echo "conformance: $pass passed, $failed failed"
[ "$failed" -eq 0 ]
