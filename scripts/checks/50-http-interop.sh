#!/usr/bin/env bash
# Interop over HTTP: the official MCP TypeScript SDK client against `serve`,
# then the official MCP conformance suite's server scenarios.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin="$root/build/ci/src/app/oxel-computer"
OXEL_VERSION=$(sed -n 's/^OXEL_VERSION:STRING=//p' "$root/build/ci/CMakeCache.txt")
export OXEL_VERSION
node "$root/tests/interop/http_client.mjs" "$bin"
bash "$root/tests/conformance/run.sh" "$bin"
