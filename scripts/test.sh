#!/usr/bin/env bash
# Installs what is missing, builds, and runs every suite: each check of
# scripts/checks in name order, over the trees they need.
#   build/ci    the program as users get it (optimised, no debug info), the
#               benchmarks and the real-PowerShell stage; the unit tests run
#               once, under the sanitizers (10), and the test programs that
#               drive a program are build/asan's, pointed at this tree's
#               program where a stage tests it (60, 70)
#   build/asan  clang, AddressSanitizer + UndefinedBehaviorSanitizer: every
#               unit and program test, and the fuzz target (10, 20)
#   build/tsan  clang, ThreadSanitizer: the concurrency tests (10)
#   build/win   MinGW-w64 under Wine (60)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/deps.sh test
# One compiler cache for every clone on this machine: paths inside the
# clone are hashed relative to its root.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
SECONDS=0
# The tests themselves at -Og (cmake/test-flags.cmake): the program as users
# get it, its tests compiled in half the time. A unity build, as the other
# trees are (scripts/tree.sh).
scripts/build.sh build/ci -DCMAKE_BUILD_TYPE=Release -DOXEL_UNIT_TESTS=OFF -DOXEL_PROGRAM_TESTS=OFF \
  -DOXEL_BENCHMARKS=ON -DOXEL_POWERSHELL_BACKEND=ON -DOXEL_TEST_CXX_FLAGS=-Og \
  -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=32
echo "-- build/ci: ${SECONDS} s"
for check in scripts/checks/*.sh; do
  [ -e "$check" ] || continue
  echo "== $(basename "$check")"
  start=$SECONDS
  # A stage past this limit hangs: better a failure that names it than a
  # run that uses up CI's time (the slowest stage takes about 10 minutes
  # with an empty compiler cache).
  rc=0; timeout -k 30 2400 bash "$check" || rc=$?
  if [ "$rc" -ne 0 ]; then
    [ "$rc" -eq 124 ] && echo "FAIL $(basename "$check") still ran after 2400 s"
    exit "$rc"
  fi
  echo "-- $(basename "$check"): $((SECONDS - start)) s"
done
echo "all suites passed in ${SECONDS} s"
