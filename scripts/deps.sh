#!/usr/bin/env bash
# Installs what is missing for building (scripts/deps.sh run) or for building
# and testing (scripts/deps.sh test): Debian packages through apt-get, Node
# packages through npm. Installs nothing when everything is there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-test}

build_pkgs=(cmake ninja-build g++ libboost1.81-dev libboost-json1.81-dev pkg-config)
# The Linux back end: Xlib with XTest, XRandR, XShm (Xext), Composite and
# XFixes; libdeflate's checksums for the PNG encoder of captures (libpng
# decodes them in the tests); libatspi for elements.
build_pkgs+=(libx11-dev libxext-dev libxtst-dev libxrandr-dev libxcomposite-dev
             libxfixes-dev libdeflate-dev libpng-dev libatspi2.0-dev)
test_pkgs=(libgtest-dev libgmock-dev googletest libbenchmark-dev clang-16 ccache
           libclang-rt-16-dev)
# The program's own desktop (--virtual-desktop), which scripts/run.sh uses
# where there is no display: only then, so that a machine with a display
# gets no X server of its own.
own_desktop_pkgs=(xvfb dbus-daemon at-spi2-core openbox)
# Extra packages of individual suites are listed in scripts/deps.d/*.apt, one
# per line.
pkgs=("${build_pkgs[@]}")
if [ "$mode" = run ] && [ "$(uname -s)" = Linux ] && [ -z "${DISPLAY:-}" ]; then
  pkgs+=("${own_desktop_pkgs[@]}")
fi
if [ "$mode" = test ]; then
  pkgs+=("${test_pkgs[@]}")
  command -v node >/dev/null 2>&1 || pkgs+=(nodejs)
  command -v npm >/dev/null 2>&1 || pkgs+=(npm)
  for list in "$root"/scripts/deps.d/*.apt; do
    [ -e "$list" ] || continue
    while read -r p; do [ -n "$p" ] && [ "${p:0:1}" != "#" ] && pkgs+=("$p"); done <"$list"
  done
fi

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "deps: installing ${missing[*]}" >&2
  sudo=(); [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if [ "$mode" = test ]; then
  # PowerShell 7 for the stage that runs the generated scripts for real
  # (tests/realps), as a .NET tool in the project's cache. Pinned: a later
  # release may need a newer .NET than the machine's SDK.
  pwsh_dir=${OXEL_PWSH_DIR:-$root/.cache/pwsh-7.6.9}
  if [ ! -f "$pwsh_dir/.installed" ]; then
    command -v dotnet >/dev/null 2>&1 || { echo "deps: the .NET SDK (dotnet) is needed for PowerShell 7" >&2; exit 1; }
    rm -rf "$pwsh_dir"
    dotnet tool install PowerShell --version 7.6.9 --tool-path "$pwsh_dir" >/dev/null
    touch "$pwsh_dir/.installed"
  fi
  # Its engine and C# compiler compiled ahead of time, once per machine.
  bash "$root/tests/realps/ready-to-run.sh" "$pwsh_dir"
  # The Wine oracle stage's NuGet packages (tests/wineps), into the user's
  # cache, outside the clone.
  bash "$root/tests/wineps/setup.sh" --fetch
  # Node packages of the interop suites, exactly as locked.
  for dir in "$root"/tests/*/; do
    if [ -f "$dir/package-lock.json" ] && [ ! -d "$dir/node_modules" ]; then
      (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
    fi
  done
fi
