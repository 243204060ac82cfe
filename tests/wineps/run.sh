#!/usr/bin/env bash
# The program's .exe under Wine, over its standard streams, against real
# Win32 windows: Wine's notepad and the test application (app/), with
# Microsoft's PowerShell 7 and .NET desktop assemblies running the scripts.
# Every effect is read independently of the program's answers: from the
# test application's log, the pixels it drew, or a second process.
#   run.sh PROGRAM.exe WORKDIR NAME   (on a desktop: tests/desktop/desktop.sh)
# WORKDIR is setup.sh's; NAME tells runs apart. Not through the build's
# launchers: they set the build's own prefix, with mscoree off.
set -uo pipefail
program=$1 work=$2 name=$3
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck disable=SC1091
source "$work/env.sh"
answer() { python3 "$here/answer.py" "$@"; }
pass=0; failed=0
ok() { pass=$((pass+1)); }
bad() { failed=$((failed+1)); echo "FAIL [$name] $*"; }
expect() {  # what, want, got
  if [ "$2" == "$3" ]; then ok; else bad "$1"$'\n'" want: ${2:0:300}"$'\n'" got:  ${3:0:300}"; return 1; fi
}
tmp=$(mktemp -d "$work/run-$name.XXXXXX")
winpath() { winepath -w "$1" 2>/dev/null; }

# --- the test application and its log ---
log=$tmp/app.log
: >"$log"
wine "$OXEL_WINEPS_APP" "$(winpath "$log")" </dev/null >/dev/null 2>&1 &
for _ in $(seq 120); do grep -q '^ready ' "$log" && break; sleep 0.5; done
read -r _ padX padY padW padH hwnd winX winY < <(grep '^ready ' "$log")
[ -n "${hwnd:-}" ] || { echo "FAIL [$name] the test application did not start"; exit 1; }
# Log lines from here on: the effects of one step.
mark() { wc -l <"$log"; }
since() { tail -n +"$(($1 + 1))" "$log"; }
waitFor() {  # mark, pattern: waits up to 10 s for a new line matching it
  for _ in $(seq 50); do since "$1" | grep -qE "$2" && return 0; sleep 0.2; done
  return 1
}
second() { wine "$OXEL_WINEPS_APP" "$@" </dev/null >/dev/null 2>&1; }

# --- the program over standard streams ---
coproc PROG { wine "$program" 2>"$tmp/stderr"; }
id=0
send() { printf '%s\n' "$1" >&"${PROG[1]}"; }
reply=$tmp/reply
call() {  # tool, arguments JSON: the answer line in $reply
  id=$((id + 1))
  send "{\"jsonrpc\":\"2.0\",\"id\":$id,\"method\":\"tools/call\",\"params\":{\"name\":\"$1\",\"arguments\":$2}}"
  local line
  while IFS= read -r -t 120 line <&"${PROG[0]}"; do
    if [[ "$line" == *"\"id\":$id,"* ]]; then printf '%s\n' "$line" >"$reply"; return 0; fi
  done
  echo "no answer to $1" >"$reply"; return 1
}
send '{"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"wineps","version":"1"}}}'
IFS= read -r -t 60 _ <&"${PROG[0]}"
send '{"jsonrpc":"2.0","method":"notifications/initialized"}'
answered() { ! answer error "$reply" 2>/dev/null && answer text "$reply" >/dev/null 2>&1; }
succeeded() {  # what: the last call answered without a tool error
  answered || { bad "$1 answered: $(head -c 400 "$reply")"; return 1; }
}
# A call that only readies the next one (it moves the pointer or gives the
# focus): tried again when it fails, as a cold interpreter now and then
# fails to start under Wine; the step it readies would otherwise act
# elsewhere and fail without saying why.
ready() {  # tool, arguments JSON
  for _ in 1 2 3; do call "$1" "$2" && answered && return 0; done
  bad "readying with $1 $2 answered: $(head -c 400 "$reply")"
}

# The first call may start an interpreter (about 10 s, more on a busy
# machine, past a call's limit): a few tries before the checks.
for _ in 1 2 3 4; do call computer_screen_size '{}' && ! answer error "$reply" 2>/dev/null && break; done

# Displays and screen size: the virtual desktop setup.sh configured.
call computer_screen_size '{}' && succeeded "screen size" &&
  expect "screen size" 1 "$(answer text "$reply" | grep -c '1024.*768')"
call computer_list_displays '{}' && succeeded "displays" &&
  expect "one display of 1024x768" 1 "$(answer text "$reply" | grep -c '1024.*768')"

# Applications and the foreground mark, against the window that is active
# by the application's own log.
expect "the test window is active" "active 1" "$(grep '^active' "$log" | tail -1)"
call computer_list_apps '{}' && succeeded "apps" &&
  expect "the test application is listed as frontmost" 1 \
    "$(answer text "$reply" | grep -i 'WinePsApp' | grep -c -E '前台|frontmost|\*')"

# Screenshots: the pad's two colours where the application drew them.
colours() {  # what, png, x0 y0 (the pad's left-top in the image), scale
  local got
  got=$(answer pixel "$2" $(( ($3 + 50) * $5 / 100 )) $(( ($4 + 75) * $5 / 100 )) \
    $(( ($3 + 350) * $5 / 100 )) $(( ($4 + 75) * $5 / 100 )) | tr '\n' ' ')
  expect "$1 pixels (left, right half)" "200 40 40 40 60 210 " "$got"
}
call computer_screenshot '{}' && succeeded "screenshot" && {
  read -r w _ < <(answer png "$reply" "$tmp/screen.png")
  colours "screen capture" "$tmp/screen.png" "$padX" "$padY" $((w * 100 / 1024))
}
call computer_screenshot "{\"window_id\":$hwnd}" && succeeded "window screenshot" && {
  read -r w _ < <(answer png "$reply" "$tmp/window.png")
  colours "window capture" "$tmp/window.png" $((padX - winX)) $((padY - winY)) 100
}

# Pointer: a click on each half, a drag across, a scroll over the pad.
# Wine 8 applies a cursor move only when the next one comes (on a real
# Windows SetCursorPos takes effect at once): a button lands where the
# move before pointed. So each position is primed by a first call, and a
# drag's release is checked to lie within one of its 25 steps of the end.
lx=$((padX + 50)) ly=$((padY + 40)) rx=$((padX + 350)) ry=$((padY + 100))
buttons() { since "$1" | grep -E '^(down|up) ' | tr '\n' '|' | sed 's/|$//'; }
clickAt() {  # what, x, y, button, want
  ready computer_click "{\"x\":$2,\"y\":$3,\"button\":\"$4\"}"
  sleep 0.5
  local m; m=$(mark)
  call computer_click "{\"x\":$2,\"y\":$3,\"button\":\"$4\"}" && succeeded "$1"
  waitFor "$m" '^up '; expect "$1 logged" "$5" "$(buttons "$m")" ||
    echo " the application logged since: $(since "$m" | tail -5 | tr '\n' '|')"$'\n'" the program's stderr ends: $(tail -c 300 "$tmp/stderr")"
}
clickAt "click" "$lx" "$ly" left "down Left $lx $ly|up Left $lx $ly"
# OXEL_WINEPS_QUICK=1 (the cold program: each call starts an interpreter,
# about ten seconds under Wine) leaves out the second of each kind: the
# right click, the drag and the wheel (the click's pointer script with
# other steps) and three of the four keys; every other call runs, so each
# script file still starts once in an interpreter of its own.
quick=${OXEL_WINEPS_QUICK:-0}
if [ "$quick" != 1 ]; then
clickAt "right click" "$rx" "$ry" right "down Right $rx $ry|up Right $rx $ry"
ready computer_click "{\"x\":$lx,\"y\":$ly,\"button\":\"middle\"}"
sleep 0.5
m=$(mark)
call computer_drag "{\"from_x\":$lx,\"from_y\":$ly,\"to_x\":$rx,\"to_y\":$ry}" && succeeded "drag"
waitFor "$m" '^up '
read -r _ _ ux uy < <(since "$m" | grep '^up ' | tail -1)
expect "drag pressed at its start" "down Left $lx $ly" "$(since "$m" | grep '^down ' | head -1)"
near=0; [ "${ux:-0}" -ge $((rx - 13)) ] && [ "${uy:-0}" -ge $((ry - 3)) ] && [ "${ux:-0}" -le "$rx" ] && [ "${uy:-0}" -le "$ry" ] && near=1
expect "drag released at its end (within a step): ${ux:-none},${uy:-none}" 1 "$near"
m=$(mark)
call computer_scroll "{\"x\":$lx,\"y\":$ly,\"direction\":\"down\",\"amount\":3}" && succeeded "scroll"
# (The box has the focus and passes the turn on to the form: the first line.)
waitFor "$m" '^wheel ' ; expect "scroll logged" "-360" "$(since "$m" | sed -n 's/^wheel //p' | head -1)"
fi

# Typing into the text box (a click gives it the focus): Unicode, quotes
# and line breaks; the box's own text is the oracle.
bx=$((padX + 200)) by=$((padY + padH + 70))
call computer_click "{\"x\":$bx,\"y\":$by}" && succeeded "click into the box"
m=$(mark)
typed='中文 it'"'"'s "q" $x `b`
第二行 é😀'
call computer_type "{\"text\":\"中文 it's \\\"q\\\" \$x \`b\`\\n第二行 é😀\"}" && succeeded "type"
waitFor "$m" '^text ' ; sleep 1
last=$(grep '^text ' "$log" | tail -1 | cut -d' ' -f2)
expect "typed text" "$(printf '%s' "$typed" | sed 's/$/\r/' | head -c -1)" "$(answer b64 "$last")"

# Keys through SendKeys (the SendInput setting, see setup.sh).
keys=('ctrl+a|A, Control' 'f5|F5' 'shift+tab|Tab, Shift' 'alt+x|X, Alt')
[ "$quick" = 1 ] && keys=("${keys[0]}")
for k in "${keys[@]}"; do
  ready computer_click "{\"x\":$bx,\"y\":$by}"
  m=$(mark)
  call computer_key "{\"key\":\"${k%%|*}\"}" && succeeded "key ${k%%|*}"
  waitFor "$m" "^key ${k#*|}\$" && ok || bad "key ${k%%|*}: logged $(since "$m" | grep '^key' | tr '\n' '|')"
done

# The clipboard in all its forms, read back or set by a second process.
clip() {  # what, text: the program writes it, a second process reads it
  # ($(...) would drop final line breaks; the x keeps them.)
  local json
  json=$(python3 -c 'import json,sys; print(json.dumps({"action":"set","text":sys.argv[1]}))' "$2")
  call computer_clipboard "$json" && succeeded "clipboard set ($1)"
  second --clipboard-out "$(winpath "$tmp/clip.txt")"
  local want=$2; [ -z "$want" ] && want=-
  local got; got=$(cat "$tmp/clip.txt"; echo x); got=${got%x}
  expect "clipboard read back ($1)" "$want" "$got"
}
clip "quotes and line breaks" $'它\'s ‘q’ "d" $(x) `b`\r\nline2'
long=$(python3 -c 'print(("\x27$`\"\r\n" * 6671)[:40030], end="")')
clip "40,030 characters, through a file" "$long"
clip "empty: cleared" ""
printf '%s' $'from another process\r\n中文' >"$tmp/in.txt"
second --clipboard-in "$(winpath "$tmp/in.txt")"
call computer_clipboard '{"action":"get"}' && succeeded "clipboard get" &&
  expect "clipboard get" $'from another process\r\n中文' "$(answer text "$reply")"

# Activation by start: notepad starts and takes the foreground from the
# test window, by the window's own log and a second process's list.
m=$(mark)
call computer_activate_app '{"name":"notepad"}' && succeeded "activate notepad"
waitFor "$m" '^active 0$' && ok || bad "the test window stayed active"
for _ in $(seq 30); do
  second --windows "$(winpath "$tmp/windows.txt")"
  grep -qi '^notepad|' "$tmp/windows.txt" && break; sleep 1
done
expect "notepad runs with a window" 1 "$(grep -ci '^notepad|' "$tmp/windows.txt")"
# (Activating a running application goes through WScript.Shell, which
# Wine 8 does not provide: that path stays with the stand-ins.)

exec {PROG[1]}>&-
wait "$PROG_PID" 2>/dev/null
grep -v -e '^$' -e 'FS volume label' "$tmp/stderr" | head -5
echo "wineps [$name]: $pass passed, $failed failed"
[ "$failed" -eq 0 ]
