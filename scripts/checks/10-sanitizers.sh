#!/usr/bin/env bash
# Every unit and program test under AddressSanitizer +
# UndefinedBehaviorSanitizer (the only run of the unit tests; those of the
# live desktop run in 70-desktop.sh), and the concurrency tests (names
# containing "Concurrent", the HTTP hostile-client tests, the long-lived
# child, the interpreter pool and the warm interpreter) under
# ThreadSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
jobs=$(nproc)

scripts/tree.sh asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan -j "$jobs" --output-on-failure --timeout 600 -LE 'desktop|browser'

scripts/tree.sh tsan concurrency_test
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build/tsan -j "$jobs" --output-on-failure --timeout 600 \
  -R "Concurrent|Hostile|SubprocessChild|Pool|^Warm\.|^StdioCancel\.|^ClientRequests|^HttpAsking"
