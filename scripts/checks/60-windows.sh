#!/usr/bin/env bash
# The Windows build: cross-compiled with MinGW-w64 and run under Wine. Its
# unit and command-line tests through ctest, the .exe over stdio, the Linux
# end-to-end tool tests against the .exe, and its import table.
#   OXEL_WIN_BUILD    the cross build folder (default build/win)
#   OXEL_LINUX_BUILD  a Linux build holding e2e_test (default build/asan,
#                     from the sanitizer stage)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
bdir=${OXEL_WIN_BUILD:-build/win}
linux=${OXEL_LINUX_BUILD:-build/asan}
mkdir -p "$bdir"
bdir=$(cd "$bdir" && pwd)

for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-objdump wine wineserver; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/deps.sh test installs it)"; exit 1; }
done

# The release flags of scripts/package.sh: the package stage
# (65-package.sh) hands out this tree's .exe rather than compiling the
# program a second time. The tests at -Og (cmake/test-flags.cmake). A
# unity build, as the sanitizer trees are (scripts/tree.sh).
gen=(); command -v ninja >/dev/null 2>&1 && gen=(-G Ninja)
if [ ! -f "$bdir/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$bdir" "${gen[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DOXEL_BENCHMARKS=OFF -DOXEL_FUZZ=OFF -DOXEL_TEST_CXX_FLAGS=-Og \
    -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=32 >/dev/null
fi
cmake --build "$bdir" -j "$(nproc)"

# The same Wine settings as the build gives ctest (cmake/mingw-w64.cmake):
# prefix, server socket (under TMPDIR) and HOME all in the build folder.
wdir=$(sed -n 's/^OXEL_WINE_DIR:PATH=//p' "$bdir/CMakeCache.txt")
export WINEPREFIX="$wdir/prefix" TMPDIR="$wdir/tmp" HOME="$wdir/home"
export WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe,mscoree,mshtml="
mkdir -p "$WINEPREFIX" "$TMPDIR" "$HOME"
trap 'wineserver -k 2>/dev/null || true' EXIT
exe="$bdir/src/app/oxel-computer.exe"

# One Wine server and its background services for the whole run, started
# with nothing but /dev/null as output: they outlive every test, and a test
# whose first Wine start spawned them would keep its output pipe open.
wineserver -p </dev/null >/dev/null 2>&1
wine wineboot -i </dev/null >/dev/null 2>&1

echo "-- unit and command-line tests under Wine"
# Each test program is one ctest entry here, the slowest (the HTTP tests)
# about 50 s; the time limit keeps a hang from costing minutes.
ctest --test-dir "$bdir" -j "$(nproc)" --output-on-failure --timeout 120

echo "-- a stop request runs the stop action once, then ends the program"
# Wine turns SIGINT into Ctrl+C for a console program; it sends no console
# events of its own (GenerateConsoleCtrlEvent fails there).
# One request, then a second one while the stop action runs; prints what
# went wrong, if anything.
stop_probe() {
  local marker="$TMPDIR/oxel-stop-marker" out="$TMPDIR/stopprobe.out" sp rc=0
  rm -f "$marker" "$out" "$out.err"
  wine "$bdir/src/process/stopprobe.exe" "$(winepath -w "$marker")" >"$out" 2>"$out.err" &
  sp=$!
  for _ in $(seq 100); do grep -q ready "$out" 2>/dev/null && break; sleep 0.2; done
  kill -INT "$sp"; sleep 0.1; kill -INT "$sp" 2>/dev/null || true
  wait "$sp" || rc=$?
  # STATUS_CONTROL_C_EXIT (0xC000013A) reaches Linux as its low byte.
  if [ "$rc" -ne 58 ] || [ "$(cat "$marker" 2>/dev/null)" != "stop" ]; then
    echo "status $rc, stop action log: $(cat "$marker" 2>/dev/null | tr '\n' ' ')," \
      "output: $(tr '\n' ' ' <"$out" 2>/dev/null) $(head -c 300 "$out.err" 2>/dev/null | tr '\n' ' ')"
  fi
  rm -f "$marker" "$out" "$out.err"
}
# Once more when it fails, saying so: one CI run in many saw the status of
# a Ctrl+C exit with an empty log, not reproduced in 25 runs idle or
# loaded.
failed=$(stop_probe)
if [ -n "$failed" ]; then
  echo "stop request failed once ($failed); again"
  failed=$(stop_probe)
  [ -z "$failed" ] || { echo "FAIL stop request: $failed"; exit 1; }
fi

echo "-- the program over its standard streams"
bash "$root/tests/winexe/stdio_test.sh" "$bdir/tests/oxel-computer"

echo "-- an interpreter that runs nothing (Wine's own powershell.exe) makes every action fail"
for program in oxel-computer oxel-computer-cold; do
  bash "$root/tests/wineps/silent_test.sh" "$bdir/tests/$program"
done

echo "-- end-to-end tool tests against the .exe"
if [ -x "$linux/tests/e2e/e2e_test" ]; then
  # The Windows build of the fake interpreter comes first on Wine's PATH.
  fake=$(winepath -w "$bdir/tests/fakeps/bin" 2>/dev/null)
  # The program, then its cold test build (every script in an interpreter
  # of its own).
  for program in oxel-computer oxel-computer-cold; do
    echo "   $program"
    mode=warm; [ "$program" = oxel-computer-cold ] && mode=cold
    # Each test named as it starts, so that a run cut by the time limit
    # shows where it stood; about 20 s warm and 40 s cold on this machine.
    rc=0
    WINEPATH="$fake" OXEL_E2E_PROGRAM="$bdir/tests/$program" OXEL_TEST_SCRIPTS=$mode \
      timeout -k 10 600 "$linux/tests/e2e/e2e_test" |
      grep -vE '^\[ +(OK|SKIPPED) +\]|^\[-+\]|^$' || rc=$?
    [ "$rc" -eq 0 ] || { echo "FAIL e2e_test against $program (status $rc)"; exit 1; }
  done
  # Wine gives the program its own temporary folder, not TMPDIR: look there.
  left=$(find "$WINEPREFIX/drive_c/users" -name 'oxel-computer-*' 2>/dev/null)
  if [ -n "$left" ]; then echo "FAIL temporary files left behind:"; echo "$left"; exit 1; fi
else
  echo "FAIL no Linux e2e_test in $linux (build it first)"; exit 1
fi

echo "-- the .exe imports system DLLs only"
dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
bad=0
for d in $dlls; do
  case "${d,,}" in
    kernel32.dll|msvcrt.dll|ws2_32.dll|mswsock.dll|bcrypt.dll|advapi32.dll|user32.dll|shell32.dll|ntdll.dll|api-ms-win-*.dll) ;;
    *) echo "FAIL imports $d"; bad=1 ;;
  esac
done
echo "imports: $(echo $dlls)"
[ "$bad" -eq 0 ]

# Only the host's boost/ may come from /usr/include: anything else there is
# a Linux header in a Windows program.
if command -v ninja >/dev/null 2>&1 && [ -f "$bdir/build.ninja" ]; then
  leaked=$(ninja -C "$bdir" -t deps |
    grep -E '^ +/usr/(include|lib/x86_64-linux-gnu|lib/gcc/x86_64-linux-gnu)/' |
    grep -vE '^ +/usr/include/boost/' | sort -u || true)
  if [ -n "$leaked" ]; then echo "FAIL Linux headers in the Windows build:"; echo "$leaked" | head; exit 1; fi
fi
echo "windows: all passed"
