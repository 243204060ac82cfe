#!/usr/bin/env bash
# An interpreter that runs nothing must not pass for one that acted: with
# "powershell" resolving to a program that exits 0 and prints nothing (a
# stub on Linux; Wine's own powershell.exe under Wine), every action tool
# of the program answers an error that names the interpreter.
# Usage: silent_test.sh PROGRAM   (the caller points PATH or WINEPATH at the
# silent interpreter first).
set -u
bin=$1
pass=0; failed=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
calls=(
  'computer_click|{"x":10,"y":10}'
  'computer_drag|{"from_x":1,"from_y":1,"to_x":20,"to_y":20}'
  'computer_scroll|{}'
  'computer_type|{"text":"中文\nline"}'
  'computer_key|{"key":"ctrl+a"}'
  'computer_clipboard|{"action":"set","text":"x"}'
  'computer_clipboard|{"action":"set","text":""}'
  'computer_activate_app|{"name":"notepad"}'
)
{
  printf '%s\n' '{"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"silent","version":"1"}}}'
  printf '%s\n' '{"jsonrpc":"2.0","method":"notifications/initialized"}'
  i=1
  for c in "${calls[@]}"; do
    printf '{"jsonrpc":"2.0","id":%d,"method":"tools/call","params":{"name":"%s","arguments":%s}}\n' \
      "$i" "${c%%|*}" "${c#*|}"
    i=$((i+1))
  done
} >"$tmp/in"
timeout 300 "$bin" <"$tmp/in" >"$tmp/out" 2>"$tmp/err"
i=1
for c in "${calls[@]}"; do
  line=$(grep -F "\"id\":$i," "$tmp/out" | head -1)
  if [[ "$line" == *'"isError":true'* && "$line" == *'PowerShell 解释器 '* ]]; then
    pass=$((pass+1))
  else
    failed=$((failed+1))
    printf 'FAIL %s %s\n got: %s\n' "${c%%|*}" "${c#*|}" "${line:0:400}"
  fi
  i=$((i+1))
done
echo "silent interpreter: $pass passed, $failed failed"
[ "$failed" -eq 0 ]
