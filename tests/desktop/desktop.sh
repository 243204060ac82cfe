#!/usr/bin/env bash
# Runs a command on a private headless desktop and tears the desktop down
# on every way out:
#   tests/desktop/desktop.sh [--wm] [--size WxH] -- command [args...]
# The desktop: Xvfb on a free display number, a private XDG_RUNTIME_DIR
# (mode 700) holding a D-Bus session bus, and with --wm the openbox window
# manager. GTK applications started inside reach the accessibility bus
# through that session bus (it is started on first use). The command sees
# DISPLAY, DBUS_SESSION_BUS_ADDRESS and XDG_RUNTIME_DIR; its exit status is
# the script's.
set -euo pipefail
wm=0
size=1920x1080
while [ $# -gt 0 ]; do
  case $1 in
    --wm) wm=1; shift ;;
    --size) size=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "desktop.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: desktop.sh [--wm] [--size WxH] -- command [args...]" >&2; exit 2; }

runtime=$(mktemp -d "${TMPDIR:-/tmp}/oxel-desktop.XXXXXX")
chmod 700 "$runtime"
pids=()

# Everything started here, and whatever inherited the private runtime
# folder (the accessibility bus and registry that D-Bus activated, the
# applications the tests started), ends with the desktop.
teardown() {
  local status=$?
  trap - EXIT INT TERM
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  local p left=()
  for p in /proc/[0-9]*; do
    [ "${p#/proc/}" = "$$" ] && continue
    if grep -qsz "^XDG_RUNTIME_DIR=$runtime\$" "$p/environ" 2>/dev/null; then
      left+=("${p#/proc/}")
    fi
  done
  [ ${#left[@]} -eq 0 ] || kill "${left[@]}" 2>/dev/null || true
  sleep 0.2
  [ ${#left[@]} -eq 0 ] || kill -9 "${left[@]}" 2>/dev/null || true
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
  rm -rf "$runtime"
  exit "$status"
}
trap teardown EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

export XDG_RUNTIME_DIR=$runtime
# Xvfb picks a free display number and writes it to the descriptor.
Xvfb -displayfd 9 -screen 0 "${size}x24" -nolisten tcp -noreset 9>"$runtime/display" \
  >"$runtime/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  [ -s "$runtime/display" ] && break
  kill -0 "${pids[0]}" 2>/dev/null || { cat "$runtime/xvfb.log" >&2; exit 1; }
  sleep 0.05
done
[ -s "$runtime/display" ] || { echo "desktop.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$runtime/display")"

bus="unix:path=$runtime/bus"
dbus_pid=$(dbus-daemon --session --fork --nopidfile --address="$bus" --print-pid)
pids+=("$dbus_pid")
export DBUS_SESSION_BUS_ADDRESS=$bus
unset NO_AT_BRIDGE SESSION_MANAGER
export GTK_MODULES= LANG=${LANG:-C.UTF-8}
# A session's accessibility registry runs from its start. GTK 4 registers
# once, when it starts, and not at all when no registry answers then.
a11y=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus \
  org.a11y.Bus.GetAddress | tr -d ' ')
dbus-send --bus="$a11y" --print-reply --dest=org.a11y.atspi.Registry /org/a11y/atspi/registry \
  org.freedesktop.DBus.Peer.Ping >/dev/null

if [ "$wm" = 1 ]; then
  # openbox runs its start-up command once it manages windows; its check
  # window alone comes earlier, and a window mapped in between may never be
  # managed.
  openbox --sm-disable --startup "touch $runtime/wm-ready" >"$runtime/openbox.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 200); do
    [ -e "$runtime/wm-ready" ] && break
    kill -0 "${pids[-1]}" 2>/dev/null || { cat "$runtime/openbox.log" >&2; exit 1; }
    sleep 0.05
  done
  [ -e "$runtime/wm-ready" ] || { echo "desktop.sh: openbox did not start" >&2; exit 1; }
fi

set +e
"$@"
