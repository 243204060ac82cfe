#!/usr/bin/env bash
# Microsoft's own code as the oracle: the Windows build of the program,
# warm and cold, under Wine with the real PowerShell 7 for Windows on
# Microsoft's .NET desktop runtime, against real Win32 windows (Wine's
# notepad and tests/wineps/app), every effect checked apart from the
# program's answers. See tests/wineps/README.md.
#   OXEL_WIN_BUILD     the cross build folder (default build/win, built by
#                      60-windows.sh)
#   OXEL_WINEPS_DIR    the stage's prefix and application (default build/wineps)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
bdir=${OXEL_WIN_BUILD:-build/win}
work=${OXEL_WINEPS_DIR:-$root/build/wineps}
for program in oxel-computer oxel-computer-cold; do
  [ -f "$bdir/src/app/$program.exe" ] ||
    { echo "FAIL no $bdir/src/app/$program.exe (scripts/checks/60-windows.sh builds it)"; exit 1; }
done
bdir=$(cd "$bdir" && pwd)
command -v python3 >/dev/null || { echo "missing python3 (scripts/deps.sh test installs it)"; exit 1; }

t0=$(date +%s)
bash tests/wineps/setup.sh "$work" >/dev/null
echo "-- oracle set up in $(( $(date +%s) - t0 )) s"
trap 'WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true' EXIT
status=0
for program in oxel-computer oxel-computer-cold; do
  t=$(date +%s)
  # The cold program runs one call of each script kind (run.sh).
  quick=0; [ "$program" = oxel-computer-cold ] && quick=1
  OXEL_WINEPS_QUICK=$quick tests/desktop/desktop.sh --size 1024x768 -- \
    bash tests/wineps/run.sh "$bdir/src/app/$program.exe" "$work" "$program" || status=1
  WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true
  echo "-- $program: $(( $(date +%s) - t )) s"
done
echo "wineps: $(( $(date +%s) - t0 )) s in all"
exit $status
