#!/usr/bin/env bash
# Builds the Wine oracle: a Wine prefix in which the Windows build of
# PowerShell 7 runs on Microsoft's own .NET runtime and Windows desktop
# assemblies, and the test application built for win-x64. See README.md.
#   tests/wineps/setup.sh [WORKDIR]      (default build/wineps)
#   tests/wineps/setup.sh --fetch        downloads only (scripts/deps.sh test)
# Downloads go to ${XDG_CACHE_HOME:-$HOME/.cache}/oxel-computer/wineps, so
# later runs are offline. Prints nothing on success but its last line,
# the file to source for the environment (WORKDIR/env.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
version=10.0.14
cache=${XDG_CACHE_HOME:-$HOME/.cache}/oxel-computer/wineps
export NUGET_PACKAGES=$cache/nuget DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1
app=$root/tests/wineps/app/WinePsApp.csproj
pwsh_dir=${OXEL_PWSH_DIR:-$root/.cache/pwsh-7.6.9}
pwsh_win=$(find "$pwsh_dir" -type d -path '*/tools/net10.0/any/win' 2>/dev/null | head -1)
core=$NUGET_PACKAGES/microsoft.netcore.app.runtime.win-x64/$version/runtimes/win-x64
desk=$NUGET_PACKAGES/microsoft.windowsdesktop.app.runtime.win-x64/$version/runtimes/win-x64
# PowerShell's engine and C# compiler compiled ahead of time for this
# runtime (tests/realps/ready-to-run.sh), when crossgen2 could be had.
r2r=$cache/pwsh-7.6.9-r2r-$version
if [ "${1:-}" = --fetch ]; then
  # The packages of the application and the two runtime packs; nothing is
  # written beside the sources.
  if [ ! -f "$cache/.fetched-$version" ]; then
    fetch=$(mktemp -d)
    trap 'rm -rf "$fetch"' EXIT
    dotnet restore "$app" -p:OxelRuntimeVersion=$version --artifacts-path "$fetch" -v quiet >"$fetch/log" 2>&1 ||
      { cat "$fetch/log" >&2; exit 1; }
    touch "$cache/.fetched-$version"
  fi
  if [ -n "$pwsh_win" ]; then
    bash "$root/tests/realps/ready-to-run.sh" --windows "$pwsh_win" "$r2r" "$version" \
      "$core/lib/net10.0" "$desk/lib/net10.0"
  fi
  exit 0
fi
work=${1:-$root/build/wineps}
mkdir -p "$work"
work=$(cd "$work" && pwd)

for tool in wine wineserver dotnet; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/deps.sh test installs it)" >&2; exit 1; }
done
[ -n "$pwsh_win" ] && [ -f "$pwsh_win/pwsh.exe" ] ||
  { echo "no Windows build of PowerShell under $pwsh_dir (scripts/deps.sh test installs it)" >&2; exit 1; }

# The test application, and with it the two runtime packs (PackageDownload)
# into the cache; the global package folder answers a second restore
# without the network.
dotnet build "$app" -c Release -nologo -v quiet \
  -p:OxelRuntimeVersion=$version --artifacts-path "$work/artifacts" -o "$work/app" >"$work/app-build.log" 2>&1 ||
  { cat "$work/app-build.log" >&2; exit 1; }

# A fresh prefix each time: the tests change its clipboard and windows.
export WINEPREFIX=$work/prefix WINEDEBUG=-all
# mscoree stays on: with it off every start of the .NET apphost fails
# loading System.Runtime.dll. Only the desktop-menu and HTML helpers go.
export WINEDLLOVERRIDES="winemenubuilder.exe,mshtml="
# (Waits for the prefix's server and its processes to end first.)
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
rm -rf "$WINEPREFIX"
wine wineboot -i </dev/null >/dev/null 2>&1
# Windows 8.1: at version 10 WinForms calls GetThreadDpiHostingBehavior,
# which Wine 8 lacks. A virtual desktop of a fixed size: screen, captures
# and window placement do not depend on the X server or a window manager.
wine reg add 'HKCU\Software\Wine' /v Version /d win81 /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1

# Where the apphost looks without DOTNET_ROOT: C:\Program Files\dotnet.
dotnet_root="$WINEPREFIX/drive_c/Program Files/dotnet"
mkdir -p "$dotnet_root/host/fxr/$version"
cp "$core/native/hostfxr.dll" "$dotnet_root/host/fxr/$version/"
for fx in "Microsoft.NETCore.App:$core" "Microsoft.WindowsDesktop.App:$desk"; do
  dest="$dotnet_root/shared/${fx%%:*}/$version"
  mkdir -p "$dest"
  cp -r "${fx#*:}/lib/net10.0/." "${fx#*:}/native/." "$dest/"
done

# PowerShell's Windows build, also as powershell.exe (the apphost starts
# pwsh.dll whatever its own name). Its folder goes first on WINEPATH:
# Wine's own powershell.exe is a stub that prints nothing and exits 0.
ps_dir="$WINEPREFIX/drive_c/pwsh"
cp -r "$pwsh_win/." "$ps_dir/"
if [ -f "$r2r/.done" ]; then cp "$r2r"/*.dll "$ps_dir/"; fi
cp "$ps_dir/pwsh.exe" "$ps_dir/powershell.exe"
# SendKeys through SendInput: its default, a journal playback hook, never
# finishes under Wine and SendWait hangs.
cat >"$ps_dir/pwsh.dll.config" <<'XML'
<?xml version="1.0" encoding="utf-8"?>
<configuration>
  <appSettings>
    <add key="SendKeys" value="SendInput" />
  </appSettings>
</configuration>
XML

cat >"$work/env.sh" <<ENV
# The environment of the Wine oracle (tests/wineps/setup.sh).
export WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all
export WINEDLLOVERRIDES='$WINEDLLOVERRIDES'
export WINEPATH='C:\\pwsh'
# Without a larger first generation the runtime under Wine died with
# "Internal CLR error (0x80131506)" in most runs of one script.
export DOTNET_GCgen0size=0x20000000
# pwsh 7 colours its errors with ANSI codes; the program reads plain text.
export NO_COLOR=1 POWERSHELL_TELEMETRY_OPTOUT=1 POWERSHELL_UPDATECHECK=Off
export DOTNET_CLI_TELEMETRY_OPTOUT=1
export OXEL_WINEPS_APP='$work/app/WinePsApp.exe'
ENV
wineserver -k 2>/dev/null || true
echo "$work/env.sh"
