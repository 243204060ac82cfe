#!/usr/bin/env bash
# Installs what is missing, builds, and runs every suite: the unit and
# program tests, then each check of scripts/checks in name order.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/deps.sh test
scripts/build.sh build/ci -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOXEL_BENCHMARKS=ON
# The real-PowerShell tests run as a stage of their own (checks/45-realps.sh).
ctest --test-dir build/ci -j "$(nproc)" --output-on-failure --timeout 300 -LE realps
for check in scripts/checks/*.sh; do
  [ -e "$check" ] || continue
  echo "== $(basename "$check")"
  bash "$check"
done
echo "all suites passed"
