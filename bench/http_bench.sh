#!/usr/bin/env bash
# HTTP figures of oxel-computer serve against the official TypeScript SDK
# server (stateless Streamable HTTP, JSON answers), in the same run: ping
# throughput over keep-alive connections with wrk at 1, 8 and 64
# connections, and resident memory while 64 keep-alive connections idle;
# then tools/list at 8 connections in the initialize era (both servers) and
# in the stateless era (ours; the SDK server does not speak it).
# Loopback only. Usage: bench/http_bench.sh BINARY [SECONDS=5]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$1; secs=${2:-5}
peer_src=${PEER_DIR:-$root/../shared/bench}/peer-ts-server.mjs
command -v wrk >/dev/null || { echo "needs wrk (scripts/deps.d/http.apt)" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT
# The peer is an ES module: it finds the SDK through a node_modules beside it.
cp "$peer_src" "$work/peer.mjs"
ln -s "$root/tests/interop/node_modules" "$work/node_modules"

token=bench-token
body='{"jsonrpc":"2.0","id":1,"method":"ping","params":{}}'
cat >"$work/ping.lua" <<LUA
wrk.method = "POST"
wrk.body = '$body'
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Accept"] = "application/json, text/event-stream"
wrk.headers["Authorization"] = "Bearer $token"
LUA
sed 's/"method":"ping"/"method":"tools\/list"/' "$work/ping.lua" >"$work/list.lua"
meta='"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{}}'
{
  sed 's|"params":{}|"params":{'"$meta"'}|' "$work/list.lua"
  echo 'wrk.headers["MCP-Protocol-Version"] = "2026-07-28"'
  echo 'wrk.headers["Mcp-Method"] = "tools/list"'
} >"$work/modern.lua"

port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
pick_port() { local p; while :; do p=$((20000 + RANDOM % 40000)); port_free "$p" && { echo "$p"; return; }; done; }
wait_port() { for _ in $(seq 200); do port_free "$1" || return 0; sleep 0.05; done; echo "port $1 never opened" >&2; exit 1; }

start() {  # label; sets <label>_pid and <label>_port
  local port; port=$(pick_port)
  if [ "$1" = ours ]; then
    "$bin" serve --addr "127.0.0.1:$port" --token "$token" 2>/dev/null &
  else
    node "$work/peer.mjs" http "$port" &
  fi
  local pid=$!; pids+=("$pid")
  wait_port "$port"
  printf -v "$1_pid" %s "$pid"; printf -v "$1_port" %s "$port"
}

rss_kib() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }

# Resident memory with 64 idle keep-alive connections, each served once.
idle_rss() {  # pid port
  local fds=() fd
  for _ in $(seq 64); do
    exec {fd}<>"/dev/tcp/127.0.0.1/$2"
    printf 'POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer %s\r\nContent-Type: application/json\r\nAccept: application/json, text/event-stream\r\nContent-Length: %d\r\n\r\n%s' \
      "$token" "${#body}" "$body" >&"$fd"
    fds+=("$fd")
  done
  sleep 1
  rss_kib "$1"
  for fd in "${fds[@]}"; do exec {fd}>&-; done
}

# Requests per second at a number of connections, and the socket errors
# (wrk gives up on a request after 2 s); a non-2xx answer is a fault.
rps() {  # port conns [script]
  local threads=$(( $2 < 2 ? 1 : 2 ))
  wrk -t"$threads" -c"$2" -d"${secs}s" -s "${3:-$work/ping.lua}" "http://127.0.0.1:$1/mcp" >"$work/wrk.out"
  if grep -q 'Non-2xx' "$work/wrk.out"; then cat "$work/wrk.out" >&2; exit 1; fi
  local errs; errs=$(awk '/Socket errors/ {n=0; for (i=4;i<=NF;i+=2) n+=$i; print n}' "$work/wrk.out")
  echo "$(awk '/^Requests\/sec/ {print $2}' "$work/wrk.out") ${errs:-0}"
}

start ours; start peer
ours_idle=$(idle_rss "$ours_pid" "$ours_port"); peer_idle=$(idle_rss "$peer_pid" "$peer_port")
printf '%-28s %14s %14s %8s\n' "" "oxel-computer" "TS SDK server" "ratio"
awk -v o="$ours_idle" -v p="$peer_idle" 'BEGIN { printf "%-28s %11.1f MB %11.1f MB %7.3fx\n", "RSS, 64 idle connections", o/1024, p/1024, o/p }'
for c in 1 8 64; do
  read -r o oe < <(rps "$ours_port" "$c"); read -r p pe < <(rps "$peer_port" "$c")
  awk -v c="$c" -v o="$o" -v p="$p" -v oe="$oe" -v pe="$pe" 'BEGIN {
    printf "%-28s %14.0f %14.0f %7.1fx", "pings/s, " c " connections", o, p, o/p
    if (oe + pe > 0) printf "  (socket errors: ours %d, SDK %d)", oe, pe
    printf "\n" }'
done
read -r o _ < <(rps "$ours_port" 8 "$work/list.lua"); read -r p _ < <(rps "$peer_port" 8 "$work/list.lua")
awk -v o="$o" -v p="$p" 'BEGIN { printf "%-28s %14.0f %14.0f %7.1fx\n", "tools/list/s, 8 conns", o, p, o/p }'
read -r o _ < <(rps "$ours_port" 8 "$work/modern.lua")
awk -v o="$o" 'BEGIN { printf "%-28s %14.0f %14s\n", "stateless tools/list/s, 8", o, "-" }'
awk -v o="$(rss_kib "$ours_pid")" -v p="$(rss_kib "$peer_pid")" 'BEGIN { printf "%-28s %11.1f MB %11.1f MB %7.3fx\n", "RSS after the load", o/1024, p/1024, o/p }'
