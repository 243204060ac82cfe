#!/usr/bin/env bash
# Installs what is missing, builds the Release program and runs it with the
# arguments given: scripts/run.sh            (MCP over standard streams)
#                  scripts/run.sh serve ...  (MCP over HTTP)
# On Linux without DISPLAY the program serves on a desktop of its own
# (--virtual-desktop), which ends with it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" run >&2
"$root/scripts/build.sh" "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DOXEL_TESTS=OFF >&2
args=("$@")
if [ "$(uname -s)" = Linux ] && [ -z "${DISPLAY:-}" ]; then
  echo "run.sh: DISPLAY 未设置：在程序自己的虚拟桌面中运行（--virtual-desktop，1920x1080）" >&2
  # An explicit --virtual-desktop=WxH given after it wins.
  if [ "${1:-}" = serve ]; then
    args=(serve --virtual-desktop "${@:2}")
  else
    args=(--virtual-desktop "$@")
  fi
fi
exec "$root/build/release/src/app/oxel-computer" "${args[@]}"
