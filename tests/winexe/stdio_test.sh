#!/usr/bin/env bash
# The Windows program over its standard streams, beyond the common command-
# line tests: bytes pass unchanged both ways (no text mode: a ^Z byte does
# not end the input, no CR is added), input from a file, a line of several
# megabytes, and UTF-16 command-line arguments that come back as UTF-8.
# Usage: stdio_test.sh PROGRAM (a launcher that runs the .exe).
set -u
bin=$1
pass=0; failed=0
check() {  # name, expected, actual
  if [ "$2" == "$3" ]; then pass=$((pass+1)); else
    failed=$((failed+1)); printf 'FAIL %s\n want: %q\n got:  %q\n' "$1" "${2:0:300}" "${3:0:300}"; fi
}
has() {  # name, prefix (a leading * also allows text before it), actual
  local want=${2#\*}
  if [ "$want" != "$2" ]; then [[ "$3" == *"$want"* ]]; else [[ "$3" == "$want"* ]]; fi
  if [ $? -eq 0 ]; then pass=$((pass+1)); else
    failed=$((failed+1)); printf 'FAIL %s\n want: %q\n got:  %q\n' "$1" "$2" "${3:0:300}"; fi
}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
run() {  # stdin file, args... ; sets out, err, rc (bytes kept exactly)
  timeout 60 "$bin" "${@:2}" <"$1" >"$tmp/out" 2>"$tmp/err"; rc=$?
  out=$(cat "$tmp/out"; echo x); out=${out%x}
  err=$(cat "$tmp/err"; echo x); err=${err%x}
}
feed() { printf "$@" >"$tmp/in"; }

ping=$'{"jsonrpc":"2.0","id":1,"method":"ping"}'
pong=$'{"jsonrpc":"2.0","id":1,"result":{}}\n'
perr=$'{"jsonrpc":"2.0","error":{"code":-32700,"message":"parse error: '

# ^Z (0x1A) ends the input of a text-mode stream; here it is one more byte.
feed '\x1a\n%s\n' "$ping"
run "$tmp/in"
check "^Z is an ordinary byte" 0 "$rc"
has "^Z line answered, then the next" "$perr" "$out"
check "answer after ^Z" "$pong" "${out#*$'\n'}"

# CR LF in, LF alone out, for every response; a lone CR line is a message.
feed '%s\r\n\r\n%s\r\n' "$ping" "$ping"
run "$tmp/in"
lines=$(printf '%s' "$out" | grep -c '')
check "three answers" 3 "$lines"
check "no CR written" 0 "$(printf '%s' "$out" | tr -cd '\r' | wc -c)"
check "first answer" "$pong" "${out%%$'\n'*}"$'\n'

# Input from a file rather than a pipe, ending without a line feed.
printf '%s' "$ping" >"$tmp/in"
run "$tmp/in"
check "file input answered" "$pong" "$out"

# A request line of several megabytes is read whole.
big=$(head -c 3000000 /dev/zero | tr '\0' 'a')
printf '{"jsonrpc":"2.0","id":7,"method":"ping","params":{"pad":"%s"}}\n' "$big" >"$tmp/in"
run "$tmp/in"
check "3 MB line answered" $'{"jsonrpc":"2.0","id":7,"result":{}}\n' "$out"

# Non-ASCII text through the protocol, unchanged.
feed '{"jsonrpc":"2.0","id":"编号😀","method":"tools/call","params":{"name":"工具"}}\n'
run "$tmp/in"
has "non-ASCII id echoed" '{"jsonrpc":"2.0","id":"编号😀",' "$out"
has "non-ASCII tool name" '*unknown tool \"工具\" (available: [' "$out"

# Arguments arrive as UTF-16 and are read as UTF-8.
: >"$tmp/empty"
run "$tmp/empty" -中文😀
check "non-ASCII option status" 2 "$rc"
check "non-ASCII option named" $'flag provided but not defined: -中文😀\nUsage of oxel-computer:\n' "$err"
run "$tmp/empty" serve --path "路径 😀" "--参数😀"
check "non-ASCII serve argument status" 1 "$rc"
check "serve error names the argument" \
  $'oxel-computer: 未知参数 "--参数😀"（serve 用法: serve --addr 127.0.0.1:7610 --token-file 文件）\n' "$err"

# A GUI host may start the program without a standard error: it serves
# all the same, and a fatal error still ends it with status 1 (the C
# runtime's streams are never touched, and a write to a missing handle is
# an error, not a retry).
feed '%s\n' "$ping"
timeout 60 "$bin" <"$tmp/in" >"$tmp/out" 2>&-; rc=$?
check "served without standard error" "0 $pong" "$rc $(cat "$tmp/out")"$'\n'
timeout 60 "$bin" serve "--参数😀" <"$tmp/empty" >"$tmp/out" 2>&-; rc=$?
check "fatal error without standard error" 1 "$rc"

# No input at all: a clean end, nothing written.
run "$tmp/empty"
check "empty input status" 0 "$rc"
check "empty input output" "" "$out$err"

echo "$pass passed, $failed failed"
[ "$failed" -eq 0 ]
