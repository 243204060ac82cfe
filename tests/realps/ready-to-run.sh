#!/usr/bin/env bash
# Compiles the largest assemblies of the PowerShell 7 .NET tool ahead of
# time (ReadyToRun), as PowerShell's own release packages ship them: the
# tool's are IL only, so every interpreter the real-PowerShell and Wine
# stages start compiled the engine, and for Add-Type the C# compiler,
# afresh. That was about half of each start's CPU time (4.7 s of it to run
# one Add-Type and Get-Process, 2.4 s after), and both stages are bound by
# CPU. The code is the same; only its compilation moves.
#   tests/realps/ready-to-run.sh TOOL_DIR
#       the tool's Linux build, in place (scripts/deps.sh test), compiled
#       for the machine's .NET runtime
#   tests/realps/ready-to-run.sh --windows SRC OUT VERSION REFERENCE_DIR...
#       the tool's Windows build in SRC into OUT, for the runtime VERSION
#       whose assemblies are in the REFERENCE_DIRs (tests/wineps/setup.sh)
# Compiled once per machine and runtime (cached under
# ${XDG_CACHE_HOME:-$HOME/.cache}/oxel-computer/pwsh-r2r); where crossgen2
# cannot be had the assemblies stay as they are, and the stages only run
# slower (OUT then has no .done).
set -euo pipefail
pwsh_version=7.6.9
cache=${XDG_CACHE_HOME:-$HOME/.cache}/oxel-computer/pwsh-r2r
assemblies=(System.Management.Automation Microsoft.CodeAnalysis Microsoft.CodeAnalysis.CSharp
            Microsoft.PowerShell.Commands.Utility Microsoft.PowerShell.Commands.Management
            Microsoft.PowerShell.ConsoleHost Microsoft.PowerShell.Security Microsoft.PowerShell.SDK
            Newtonsoft.Json pwsh)

# compile OS RUNTIME SRC OUT REFERENCE_DIR...: the assemblies of SRC into
# OUT, unless OUT is done already.
compile() {
  local os=$1 runtime=$2 src=$3 out=$4; shift 4
  [ -f "$out/.done" ] && return 0
  export NUGET_PACKAGES=$cache/nuget DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1
  local work; work=$(mktemp -d)
  # crossgen2 of the runtime's own version, through the package folder.
  cat >"$work/fetch.csproj" <<EOF
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup><TargetFramework>net10.0</TargetFramework></PropertyGroup>
  <ItemGroup>
    <PackageDownload Include="Microsoft.NETCore.App.Crossgen2.linux-x64" Version="[$runtime]" />
  </ItemGroup>
</Project>
EOF
  if ! dotnet restore "$work/fetch.csproj" -v quiet >"$work/log" 2>&1; then
    rm -rf "$work"
    echo "ready-to-run: crossgen2 $runtime could not be fetched; PowerShell stays IL only" >&2
    return 0
  fi
  rm -rf "$work"
  local refs=() r
  for r in "$@" "$src"; do refs+=(-r "$r/*.dll"); done
  rm -rf "$out" && mkdir -p "$out"
  # One assembly per run, on every core.
  export crossgen=$NUGET_PACKAGES/microsoft.netcore.app.crossgen2.linux-x64/$runtime/tools/crossgen2
  export os src out refs_text="${refs[*]}"
  if ! printf '%s\n' "${assemblies[@]}" | xargs -P "$(nproc)" -I{} sh -c \
      'set -f; "$crossgen" "$src/{}.dll" -o "$out/{}.dll" $refs_text --targetos "$os" --targetarch x64 -O \
         >"$out/{}.log" 2>&1 || { cat "$out/{}.log" >&2; exit 1; }'; then
    echo "ready-to-run: crossgen2 failed; PowerShell stays IL only" >&2
    return 0
  fi
  rm -f "$out"/*.log
  touch "$out/.done"
}

if [ "${1:-}" = --windows ]; then
  shift
  src=$1 out=$2 runtime=$3; shift 3
  compile windows "$runtime" "$src" "$out" "$@"
  exit 0
fi

tool=$1
src=$tool/.store/powershell/$pwsh_version/powershell/$pwsh_version/tools/net10.0/any/unix
[ -f "$tool/.ready-to-run" ] && exit 0
[ -f "$src/pwsh.dll" ] || { echo "ready-to-run: no $src/pwsh.dll" >&2; exit 1; }
# The newest 10.0 runtime: the one `dotnet pwsh.dll` runs on.
read -r runtime fwroot < <(dotnet --list-runtimes |
  sed -n 's/^Microsoft\.NETCore\.App \(10\.0\.[0-9]*\) \[\(.*\)\]$/\1 \2/p' | sort -V | tail -n 1)
[ -n "${runtime:-}" ] || { echo "ready-to-run: no .NET 10 runtime; PowerShell stays IL only" >&2; exit 0; }
out=$cache/linux-$pwsh_version-$runtime
compile linux "$runtime" "$src" "$out" "$fwroot/$runtime"
[ -f "$out/.done" ] || exit 0
for a in "${assemblies[@]}"; do cp "$out/$a.dll" "$src/$a.dll"; done
touch "$tool/.ready-to-run"
