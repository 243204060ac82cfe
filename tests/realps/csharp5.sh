#!/usr/bin/env bash
# Every C# class the scripts compile with Add-Type, compiled the way
# Windows PowerShell 5.1 compiles it: as C# 5, against .NET Framework 4.8's
# reference assemblies. PowerShell 7 on the stand-ins takes later C#, so
# the real-PowerShell tests alone would not notice a newer construct. A
# planted C# 6 class is compiled first and must be refused.
#   csharp5.sh DOTNET SCRIPTS_DIR NUGET_PACKAGES_DIR
# (the reference assemblies come from the NuGet package the surface check
# restores, Microsoft.NETFramework.ReferenceAssemblies.net48)
set -euo pipefail
dotnet=$1 scripts=$2 packages=$3
refs=$(ls -d "$packages"/microsoft.netframework.referenceassemblies.net48/*/build/.NETFramework/v4.8 \
       2>/dev/null | sort -V | tail -1)
sdk=$(dirname "$(readlink -f "$(command -v "$dotnet")")")/sdk
csc=$(ls -d "$sdk"/*/Roslyn/bincore/csc.dll 2>/dev/null | sort -V | tail -1)
[ -n "$csc" ] || { echo "FAIL no Roslyn compiler under $sdk"; exit 1; }
[ -f "$refs/mscorlib.dll" ] || { echo "FAIL no .NET Framework 4.8 reference assemblies under $packages"; exit 1; }
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT

compile() {  # C# file: compiled as C# 5 against .NET Framework 4.8
  local r=()
  for a in mscorlib System System.Core System.Drawing System.Windows.Forms \
           UIAutomationClient UIAutomationTypes WindowsBase; do r+=("-r:$refs/$a.dll"); done
  "$dotnet" "$csc" -nologo -noconfig -nostdlib -langversion:5 -target:library \
    "${r[@]}" -out:"$1.dll" "$1" >"$1.log" 2>&1
}

# The classes of the script files, their fragments spliced in as the
# builders splice them; other placeholders become a letter or a number.
python3 - "$scripts" "$work" <<'PY'
import pathlib, re, sys
scripts, work = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
def fragment(name):
    f = scripts / (re.sub(r'([A-Z])', r'_\1', name).lower() + '.ps1')
    return f.read_text() if f.exists() else None
def fill(text):
    def one(m):
        frag = fragment(m.group(1))
        if frag is not None: return fill(frag)
        return '90' if m.group(1) == 'maxUnits' else 'x'
    return re.sub(r'\{\{(\w+)\}\}', one, text)
n = 0
for ps1 in sorted(scripts.glob('*.ps1')):
    for m in re.finditer(r"-TypeDefinition @'\n(.*?)\n'@", ps1.read_text(), re.S):
        n += 1
        (work / f'{ps1.stem}-{n}.cs').write_text(fill(m.group(1)))
PY

printf 'public class Planted { public string S { get { return $"{1}"; } } }\n' >"$work/planted.cs6"
if compile "$work/planted.cs6" || ! grep -q CS8026 "$work/planted.cs6.log"; then
  echo "FAIL the planted C# 6 class was not refused as C# 6: the check does not hold C# to version 5"
  exit 1
fi
status=0 count=0
for cs in "$work"/*.cs; do
  count=$((count + 1))
  if ! compile "$cs"; then
    echo "FAIL $(basename "$cs" .cs) is not C# 5 for .NET Framework 4.8:"; grep -m5 error "$cs.log"; status=1
  fi
done
[ "$count" -gt 0 ] || { echo "FAIL no Add-Type class found in $scripts"; exit 1; }
[ "$status" -eq 0 ] && echo "csharp5: the $count classes of the scripts compile as C# 5 against .NET Framework 4.8"
exit $status
