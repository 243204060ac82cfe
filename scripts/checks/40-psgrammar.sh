#!/usr/bin/env bash
# Every script the back end can generate parses under a PowerShell grammar
# (tree-sitter-powershell through web-tree-sitter), and a script with a
# broken quote does not.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${OXEL_BUILD_DIR:-$root/build/ci}
cmake --build "$build" --target psgrammar_dump >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$build/tests/psgrammar/psgrammar_dump" "$out"
node "$root/tests/psgrammar/check.mjs" "$out"
