#!/usr/bin/env bash
# Installs what is missing, builds the Release program and runs it with the
# arguments given: scripts/run.sh            (MCP over standard streams)
#                  scripts/run.sh serve ...  (MCP over HTTP)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" run >&2
"$root/scripts/build.sh" "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DOXEL_TESTS=OFF >&2
exec "$root/build/release/src/app/oxel-computer" "$@"
