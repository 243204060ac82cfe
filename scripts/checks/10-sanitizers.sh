#!/usr/bin/env bash
# Every unit test under AddressSanitizer + UndefinedBehaviorSanitizer, and the
# concurrency tests (names containing "Concurrent") under ThreadSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
jobs=$(nproc)

scripts/build.sh build/asan -DCMAKE_BUILD_TYPE=Debug -DOXEL_SANITIZE=address,undefined
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan -j "$jobs" --output-on-failure --timeout 600

# Only the test programs are needed under ThreadSanitizer.
gen=(); command -v ninja >/dev/null 2>&1 && gen=(-G Ninja)
[ -f build/tsan/CMakeCache.txt ] ||
  cmake -S . -B build/tsan "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOXEL_SANITIZE=thread >/dev/null
targets=$(cmake --build build/tsan --target help | sed -n 's/^\([a-z_]*_test\):.*/\1/p' | sort -u)
# shellcheck disable=SC2086
cmake --build build/tsan -j "$jobs" --target $targets
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build/tsan -j "$jobs" --output-on-failure --timeout 600 -R Concurrent
