#!/usr/bin/env bash
# Interop with the official MCP TypeScript SDK client over the standard streams.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
node "$root/tests/interop/stdio_client.mjs" "$root/build/ci/src/computer/oxel-computer"
