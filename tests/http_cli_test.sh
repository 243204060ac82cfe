#!/usr/bin/env bash
# The built program in `serve` mode, through its command line: option
# errors, the start-up line, a failing listen, and one request over
# loopback (bash's /dev/tcp, so no HTTP client is needed).
set -u
bin=$1
pass=0; failed=0
check() {  # name, expected, actual
  if [ "$2" == "$3" ]; then pass=$((pass+1)); else
    failed=$((failed+1)); printf 'FAIL %s\n want: %q\n got:  %q\n' "$1" "$2" "$3"; fi
}
checkre() {  # name, regex, actual
  if [[ "$3" =~ $2 ]]; then pass=$((pass+1)); else
    failed=$((failed+1)); printf 'FAIL %s\n want match: %s\n got: %q\n' "$1" "$2" "$3"; fi
}
tmp=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$tmp"; }
trap cleanup EXIT

run() {  # args... ; sets out, err, rc (for runs that end by themselves)
  timeout 10 "$bin" "$@" </dev/null >"$tmp/out" 2>"$tmp/err"; rc=$?
  out=$(cat "$tmp/out"); err=$(cat "$tmp/err"; echo x); err=${err%x}
}
usage='（serve 用法: serve --addr 127.0.0.1:7610 --token-file 文件）'
run serve --addr;        check "--addr status" 1 "$rc"; check "--addr line" $'oxel-computer: --addr 缺少值\n' "$err"
run serve -path;         check "-path line" $'oxel-computer: --path 缺少值\n' "$err"
run serve --token;       check "--token status" 1 "$rc"
run serve --addr=0.0.0.0:9000; check "--addr= status" 1 "$rc"
check "--addr= line" $'oxel-computer: 未知参数 "--addr=0.0.0.0:9000"'"$usage"$'\n' "$err"
check "no output" "" "$out"

stamp='[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}'

# Starts a server in the background; sets spid and waits for its first
# line of standard error in $tmp/$1.err.
start() {  # name, args...
  local name=$1; shift
  "$bin" serve "$@" </dev/null >/dev/null 2>"$tmp/$name.err" & spid=$!
  pids+=("$spid")
  for _ in $(seq 100); do [ -s "$tmp/$name.err" ] && break; sleep 0.05; done
}

# A port that nothing listens on yet, found by trying a few.
port=""
for try in $(seq 20); do
  p=$((20000 + RANDOM % 40000))
  start first --addr "127.0.0.1:$p" --token s3cret
  sleep 0.3
  if kill -0 "$spid" 2>/dev/null; then port=$p; first=$spid; break; fi
done
if [ -z "$port" ]; then echo "FAIL no free port found"; exit 1; fi
line=$(cat "$tmp/first.err")
checkre "start-up line, given token hidden" "^$stamp \[mcp\] oxel-computer 监听 http://127\.0\.0\.1:$port/mcp（远程模式；Bearer token: \*\*\*）$" "$line"

# One request over loopback with the token; sets reply.
ping() {  # port, token
  exec 3<>"/dev/tcp/127.0.0.1/$1"
  local body='{"jsonrpc":"2.0","id":1,"method":"ping"}'
  printf 'POST /mcp HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer %s\r\nConnection: close\r\nContent-Length: %d\r\n\r\n%s' "$2" "${#body}" "$body" >&3
  reply=$(timeout 10 cat <&3); exec 3<&-
}
pong=$'^HTTP/1\.1 200 OK\r\n.*Content-Type: application/json\r\n.*\r\n\r\n\\{"jsonrpc":"2\.0","id":1,"result":\\{\\}\\}$'
ping "$port" s3cret
checkre "ping over HTTP" "$pong" "$reply"

# The same address again: the line first, then the fatal line, status 1.
run serve --addr "127.0.0.1:$port"
check "address in use status" 1 "$rc"
checkre "address in use lines" "^$stamp \[mcp\] oxel-computer 监听 http://127\.0\.0\.1:$port/mcp（远程模式；Bearer token: [0-9a-f]{48}）"$'\n'"oxel-computer: listen tcp 127\.0\.0\.1:$port: bind: [^"$'\n'"]+"$'\n$' "$err"

# Without a token one is generated and shown; with an empty one too.
start gen --addr 127.0.0.1:0 --path api --token ""
checkre "generated token shown" "^$stamp \[mcp\] oxel-computer 监听 http://127\.0\.0\.1:0/api（远程模式；Bearer token: [0-9a-f]{48}）$" "$(cat "$tmp/gen.err")"

# The token from a file only its owner reads, or from the environment:
# neither shows in the process list. File modes are POSIX's: a Windows
# program under Wine sees Wine's access lists, which let everyone read a
# new file (the access-list check has its own test in win32_test).
if [ -z "${OXEL_TEST_WINDOWS:-}" ]; then
  printf 'from-file\n' >"$tmp/token"; chmod 600 "$tmp/token"
  start file --addr 127.0.0.1:0 --token-file "$tmp/token"
  checkre "file token hidden" "Bearer token: \*\*\*）$" "$(cat "$tmp/file.err")"
  kill "$spid"
  for try in $(seq 20); do
    p=$((20000 + RANDOM % 40000))
    start file2 --addr "127.0.0.1:$p" --token-file "$tmp/token"
    sleep 0.3
    kill -0 "$spid" 2>/dev/null && break
  done
  ping "$p" from-file; checkre "ping with the file's token" "$pong" "$reply"
  ping "$p" s3cret;    checkre "a wrong token refused" $'^HTTP/1\.1 401 ' "$reply"
  cmdline=$(tr '\0' ' ' </proc/$spid/cmdline)
  check "no token in the command line" no "$([[ $cmdline == *from-file* ]] && echo yes || echo no)"
  kill "$spid"
  chmod 644 "$tmp/token"
  run serve --token-file "$tmp/token"
  check "shared token file status" 1 "$rc"
  checkre "shared token file line" "^oxel-computer: --token-file: .*权限 644.*chmod 600" "$err"
fi
for try in $(seq 20); do
  p=$((20000 + RANDOM % 40000))
  OXEL_TOKEN=from-env start env --addr "127.0.0.1:$p"
  sleep 0.3
  kill -0 "$spid" 2>/dev/null && break
done
checkre "env token hidden" "Bearer token: \*\*\*）$" "$(cat "$tmp/env.err")"
ping "$p" from-env; checkre "ping with the environment's token" "$pong" "$reply"

echo "$pass passed, $failed failed"
[ "$failed" -eq 0 ]
