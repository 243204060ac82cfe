#!/usr/bin/env bash
# Fuzzes Dispatch with libFuzzer for a bounded time (FUZZ_SECONDS, default
# 30), one job per core side by side (libFuzzer's fork mode): about a
# minute of fuzzing on this machine's two cores. The target lives in the
# AddressSanitizer tree (scripts/tree.sh asan), whose code is built with
# libFuzzer's coverage instrumentation.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
scripts/tree.sh asan dispatch_fuzz >/dev/null
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
cp fuzz/corpus/dispatch/* "$work/"
build/asan/fuzz/dispatch_fuzz -fork="$(nproc)" -max_total_time="${FUZZ_SECONDS:-30}" -max_len=4096 \
  -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$work" 2>&1 | tail -n 12
