#!/usr/bin/env bash
# Configures and builds one of the checking trees, the same way for every
# check that needs it:
#   scripts/tree.sh asan   clang, AddressSanitizer + UndefinedBehaviorSanitizer:
#                          every unit and program test, and the fuzz target
#   scripts/tree.sh tsan   clang, ThreadSanitizer: the concurrency tests only
# Extra arguments are build targets (default: all of the tree).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
kind=$1; shift
gen=(); command -v ninja >/dev/null 2>&1 && gen=(-G Ninja)
# clang compiles these trees in about half of g++'s time here; line tables
# are enough for the sanitizers' reports.
# The PowerShell back end is what most suites drive; the X11 program is
# built beside it (oxel-computer-x11).
# Unity builds: a tree compiled once per run pays for each header once per
# batch of files, not once per file. Batches of 32 rather than CMake's 8:
# the unoptimised tree then compiles in three quarters of the time again.
common=(-DCMAKE_CXX_COMPILER=clang++-16 -DOXEL_BENCHMARKS=OFF -DOXEL_POWERSHELL_BACKEND=ON
        -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=32)
case "$kind" in
  asan)
    # Unoptimised: a third of -O1's compile time here (the protocol
    # library is optimised all the same, src/mcpserver/CMakeLists.txt).
    opts=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only"
          -DOXEL_SANITIZE=address,undefined -DOXEL_FUZZ=ON
          # A process per test program, not per case, but on the desktop.
          -DOXEL_TEST_PER_PROGRAM=ON) ;;
  tsan)
    # Optimised: ThreadSanitizer is slow enough without -O0 on top.
    opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo
          "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only"
          -DOXEL_SANITIZE=thread -DOXEL_UNIT_TESTS=OFF -DOXEL_CONCURRENCY_TEST=ON) ;;
  *) echo "usage: scripts/tree.sh asan|tsan [targets...]" >&2; exit 2 ;;
esac
dir=build/$kind
[ -f "$dir/CMakeCache.txt" ] ||
  cmake -S . -B "$dir" "${gen[@]}" "${common[@]}" "${opts[@]}" >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$dir" -j "$(nproc)" "${targets[@]}"
