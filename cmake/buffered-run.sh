#!/bin/sh
# Runs a command with its output going through a file that is shown as it
# grows. A test program under Wine can leave a helper behind for a moment
# (the console host of a child it started) that inherited its output; with a
# file in between, no such helper keeps ctest waiting for the end of a pipe.
out=$(mktemp) || exit 1
"$@" >"$out" 2>&1 </dev/null &
pid=$!
tail -n +1 -f --pid="$pid" "$out"
wait "$pid"
rc=$?
rm -f "$out"
exit $rc
