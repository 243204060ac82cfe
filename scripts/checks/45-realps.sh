#!/usr/bin/env bash
# The generated scripts run in a real PowerShell 7 against stand-in Windows
# assemblies (tests/realps): the stand-ins' surface against .NET Framework
# 4.8, then all fourteen tools end to end through the built program.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${OXEL_BUILD_DIR:-$root/build/ci}
cmake --build "$build" --target realps_test realps_pshome realps_surface >/dev/null
ctest --test-dir "$build" -L realps -j "$(nproc)" --output-on-failure --timeout 300
