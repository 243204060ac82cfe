#!/usr/bin/env bash
# Fuzzes Dispatch with libFuzzer for a bounded time (FUZZ_SECONDS, default 60).
# libstdc++ 12 hides std::expected from clang, whose feature macro for
# concepts lags what it implements; clang 16 implements what <expected> needs,
# so the macro is raised for this build (see CMakeLists.txt).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
gen=(); command -v ninja >/dev/null 2>&1 && gen=(-G Ninja)
[ -f build/fuzz/CMakeCache.txt ] ||
  cmake -S . -B build/fuzz "${gen[@]}" -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DOXEL_TESTS=OFF -DOXEL_FUZZ=ON -DOXEL_SANITIZE=fuzzer-no-link,address,undefined >/dev/null
cmake --build build/fuzz -j "$(nproc)" --target dispatch_fuzz
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
cp fuzz/corpus/dispatch/* "$work/"
build/fuzz/fuzz/dispatch_fuzz -max_total_time="${FUZZ_SECONDS:-60}" -max_len=4096 \
  -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$work" 2>&1 | tail -n 12
