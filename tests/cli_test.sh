#!/usr/bin/env bash
# The built program's command line: exit statuses, standard error lines and
# a round trip over the standard streams.
set -u
bin=$1
: "${OXEL_VERSION:?the version the build announces (set by ctest)}"
pass=0; failed=0
check() {  # name, expected, actual
  if [ "$2" == "$3" ]; then pass=$((pass+1)); else
    failed=$((failed+1)); printf 'FAIL %s\n want: %q\n got:  %q\n' "$1" "$2" "$3"; fi
}
run() {  # stdin, args... ; sets out, err, rc
  local tmp; tmp=$(mktemp -d)
  printf '%s' "$1" | "$bin" "${@:2}" >"$tmp/out" 2>"$tmp/err"; rc=$?
  out=$(cat "$tmp/out"; echo x); out=${out%x}
  err=$(cat "$tmp/err"; echo x); err=${err%x}
  rm -rf "$tmp"
}
usage=$'Usage of oxel-computer:\n'
ping=$'{"jsonrpc":"2.0","id":1,"method":"ping"}\n'
pong=$'{"jsonrpc":"2.0","id":1,"result":{}}\n'

run "" -h;           check "-h status" 0 "$rc"; check "-h stderr" "$usage" "$err"
run "" --help=x;     check "--help=x status" 0 "$rc"
run "$ping" -v;      check "-v status" 2 "$rc"; check "-v stderr" $'flag provided but not defined: -v\n'"$usage" "$err"
check "-v reads nothing" "" "$out"
run "" ---x;         check "---x status" 2 "$rc"; check "---x stderr" $'bad flag syntax: ---x\n'"$usage" "$err"
run "$ping";         check "stdio status" 0 "$rc"; check "stdio answer" "$pong" "$out"; check "stdio stderr" "" "$err"
run "$ping" foo serve; check "foo serve is stdio" "$pong" "$out"
run "$ping" Serve;   check "Serve is stdio" "$pong" "$out"
run "${ping%$'\n'}"; check "last line without LF" "$pong" "$out"
run $'{"id":1,"method":"ping"}\r\n'; check "CRLF answered with LF" "$pong" "$out"
run $'{"method":"notifications/initialized"}\n'; check "notification silent" "" "$out"
run $'{"id":2,"method":"initialize","params":{}}\n'
check "initialize" $'{"jsonrpc":"2.0","id":2,"result":{"capabilities":{"tools":{"listChanged":false}},"protocolVersion":"2025-06-18","serverInfo":{"name":"oxel-computer","version":"'"$OXEL_VERSION"$'"}}}\n' "$out"

# The safety options: a bad one ends the program before it serves.
run "$ping" --deny-apps ,; check "bad --deny-apps status" 2 "$rc"
check "bad --deny-apps stderr" $'oxel-computer: --deny-apps 的应用名不能为空：","\n' "$err"
check "bad --deny-apps reads nothing" "" "$out"
run "$ping" --read-only=1; check "--read-only takes no value" 2 "$rc"
run "" serve --policy /nonexistent/oxel-policy.json; check "serve with an unreadable policy" 1 "$rc"
case "$err" in *"--policy \"/nonexistent/oxel-policy.json\" 无法读取"*) check "unreadable policy named" 1 1 ;;
  *) check "unreadable policy named" "--policy ... 无法读取" "$err" ;; esac
run "$ping" --read-only --deny-apps cmd; check "options then stdio" "$pong" "$out"
# An audit log is never written through a link, and a bad one ends the
# program before it serves.
# (Wine shows a Windows program a Unix link as the file it points to, not
# as the reparse point a Windows link is.)
adir=$(mktemp -d)
if [ -z "${OXEL_TEST_WINDOWS:-}" ] && ln -s "$adir/elsewhere" "$adir/audit.log" 2>/dev/null; then
  run "$ping" --audit-log "$adir/audit.log"; check "audit log through a link" 2 "$rc"
  check "audit log through a link reads nothing" "" "$out"
  check "nothing written through the link" "no" "$([ -e "$adir/elsewhere" ] && echo yes || echo no)"
fi
run "$ping" --audit-log "$adir/fresh.log"; check "audit log made" "$pong" "$out"
rm -rf "$adir"

echo "$pass passed, $failed failed"
[ "$failed" -eq 0 ]
