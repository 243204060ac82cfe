#!/usr/bin/env bash
# Compiles the largest assemblies of the PowerShell 7 .NET tool ahead of
# time (ReadyToRun), as PowerShell's own release packages ship them: the
# tool's are IL only, so every interpreter the real-PowerShell stage starts
# compiled the engine, and for Add-Type the C# compiler, afresh. That was
# about half of each start's CPU time (4.7 s of it to run one Add-Type and
# Get-Process, 2.4 s after), and the stage is bound by CPU. The code is the
# same; only its compilation moves.
#   tests/realps/ready-to-run.sh TOOL_DIR   (scripts/deps.sh test)
# Compiled once per machine and runtime, into
# ${XDG_CACHE_HOME:-$HOME/.cache}/oxel-computer/pwsh-r2r, then copied over
# the tool's files. Where crossgen2 cannot be had, the tool stays as it is
# and the stage only runs slower.
set -euo pipefail
tool=$1
version=7.6.9
src=$tool/.store/powershell/$version/powershell/$version/tools/net10.0/any/unix
[ -f "$tool/.ready-to-run" ] && exit 0
[ -f "$src/pwsh.dll" ] || { echo "ready-to-run: no $src/pwsh.dll" >&2; exit 1; }

# The newest 10.0 runtime: the one `dotnet pwsh.dll` runs on.
read -r runtime fwroot < <(dotnet --list-runtimes |
  sed -n 's/^Microsoft\.NETCore\.App \(10\.0\.[0-9]*\) \[\(.*\)\]$/\1 \2/p' | sort -V | tail -n 1)
[ -n "${runtime:-}" ] || { echo "ready-to-run: no .NET 10 runtime; the tool stays IL only" >&2; exit 0; }
fw=$fwroot/$runtime

assemblies=(System.Management.Automation Microsoft.CodeAnalysis Microsoft.CodeAnalysis.CSharp
            Microsoft.PowerShell.Commands.Utility Microsoft.PowerShell.Commands.Management
            Microsoft.PowerShell.ConsoleHost Microsoft.PowerShell.Security Microsoft.PowerShell.SDK
            Newtonsoft.Json pwsh)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/oxel-computer/pwsh-r2r
out=$cache/$version-$runtime
if [ ! -f "$out/.done" ]; then
  export NUGET_PACKAGES=$cache/nuget DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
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
    echo "ready-to-run: crossgen2 $runtime could not be fetched; the tool stays IL only" >&2
    exit 0
  fi
  crossgen=$NUGET_PACKAGES/microsoft.netcore.app.crossgen2.linux-x64/$runtime/tools/crossgen2
  rm -rf "$out" && mkdir -p "$out"
  # One assembly per run, on every core.
  export crossgen fw src out
  if ! printf '%s\n' "${assemblies[@]}" | xargs -P "$(nproc)" -I{} sh -c \
      '"$crossgen" "$src/{}.dll" -o "$out/{}.dll" -r "$fw/*.dll" -r "$src/*.dll" \
         --targetos linux --targetarch x64 -O >"$out/{}.log" 2>&1 || { cat "$out/{}.log" >&2; exit 1; }'; then
    echo "ready-to-run: crossgen2 failed; the tool stays IL only" >&2
    exit 0
  fi
  rm -f "$out"/*.log
  touch "$out/.done"
fi
for a in "${assemblies[@]}"; do cp "$out/$a.dll" "$src/$a.dll"; done
touch "$tool/.ready-to-run"
