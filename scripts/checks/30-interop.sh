#!/usr/bin/env bash
# Interop with the official MCP TypeScript SDK client over the standard streams.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# The version the build announces, from the build's own settings.
OXEL_VERSION=$(sed -n 's/^OXEL_VERSION:STRING=//p' "$root/build/ci/CMakeCache.txt")
export OXEL_VERSION
node "$root/tests/interop/stdio_client.mjs" "$root/build/ci/src/app/oxel-computer"
# The stateless era (2026-07-28) over both transports, the probe-then-fallback
# flow, cancellation and progress, from a client written from its pages.
node "$root/tests/interop/modern_client.mjs" "$root/build/ci/src/app/oxel-computer"
# The safety options as the SDK client sees them, over both transports.
node "$root/tests/interop/policy_client.mjs" "$root/build/ci/src/app/oxel-computer"
