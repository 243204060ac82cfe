#!/usr/bin/env bash
# Builds what a release hands out, into dist/ (or OXEL_DIST):
#   oxel-computer-VERSION-windows-x64.mcpb   MCP Bundle of the static .exe
#   oxel-computer-VERSION-linux-x64.mcpb     MCP Bundle of the X11 program
#   oxel-computer-VERSION-windows-x64.zip    the .exe and the README
#   oxel-computer-VERSION-linux-x64.tar.gz   the X11 program, its launcher, the README
#   server.json                              the MCP Registry entry of both bundles
#   SHA256SUMS
# The manifests come from the programs themselves (initialize, tools/list).
# The same commit and build trees give the same bytes: times are the
# commit's, entries sorted, owners and modes fixed.
#   OXEL_WIN_BUILD     MinGW-w64 release tree (default build/win-release;
#                      configured when missing, built here unless
#                      OXEL_PACKAGE_NO_WIN_BUILD=1)
#   OXEL_LINUX_BUILD   optimised Linux tree holding the X11 program (default
#                      build/ci; built here unless OXEL_PACKAGE_NO_LINUX_BUILD=1)
#   OXEL_GITHUB_REPO   OWNER/NAME whose GitHub releases hold the files: the
#                      registry name and download addresses follow from it
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
here=$root/scripts/package.d
win=${OXEL_WIN_BUILD:-build/win-release}
linux=${OXEL_LINUX_BUILD:-build/ci}
dist=${OXEL_DIST:-dist}
repo=${OXEL_GITHUB_REPO:-OWNER/oxel-computer}
[ "$repo" = OWNER/oxel-computer ] &&
  echo "package: OXEL_GITHUB_REPO is not set: server.json names OWNER/oxel-computer" >&2

for tool in node zip x86_64-w64-mingw32-objdump x86_64-w64-mingw32-strip wine wineserver ldd dpkg; do
  command -v "$tool" >/dev/null || { echo "package: missing $tool (scripts/deps.sh test installs it)" >&2; exit 1; }
done
cache() { sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"; }

# ---- the programs
[ -f "$linux/CMakeCache.txt" ] || { echo "package: no Linux build in $linux" >&2; exit 1; }
x11=oxel-computer
[ "$(cache "$linux" OXEL_POWERSHELL_BACKEND)" = ON ] && x11=oxel-computer-x11
if [ "${OXEL_PACKAGE_NO_LINUX_BUILD:-0}" != 1 ]; then
  cmake --build "$linux" --target "$x11"
fi
x11_program=$linux/src/app/$x11
# Optimised and without sanitizers (debug information is stripped below).
case "$(cache "$linux" CMAKE_BUILD_TYPE)" in
  Release|MinSizeRel|RelWithDebInfo) ;;
  *) echo "package: $linux is not an optimised build" >&2; exit 1 ;;
esac
[ -z "$(cache "$linux" OXEL_SANITIZE)" ] || { echo "package: $linux is built with sanitizers" >&2; exit 1; }

if [ ! -f "$win/CMakeCache.txt" ]; then
  # The release flags of the toolchain; the program alone, without the
  # tests.
  gen=(); command -v ninja >/dev/null 2>&1 && gen=(-G Ninja)
  cmake -S "$root" -B "$win" "${gen[@]}" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DOXEL_TESTS=OFF -DOXEL_BENCHMARKS=OFF -DOXEL_FUZZ=OFF >/dev/null
fi
[ "$(cache "$win" CMAKE_BUILD_TYPE)" = Release ] || { echo "package: $win is not a Release build" >&2; exit 1; }
if [ "${OXEL_PACKAGE_NO_WIN_BUILD:-0}" != 1 ]; then
  cmake --build "$win" --target oxel-computer
fi
exe=$win/src/app/oxel-computer.exe

version=$(cache "$linux" OXEL_VERSION)
[ "$(cache "$win" OXEL_VERSION)" = "$version" ] ||
  { echo "package: $win and $linux announce different versions" >&2; exit 1; }

# Only Windows' own DLLs: the same list the Windows stage allows.
for d in $(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
  case "${d,,}" in
    kernel32.dll|msvcrt.dll|ws2_32.dll|mswsock.dll|bcrypt.dll|advapi32.dll|user32.dll|shell32.dll|ntdll.dll|api-ms-win-*.dll) ;;
    *) echo "package: $exe imports $d, which Windows does not have" >&2; exit 1 ;;
  esac
done

# ---- staging
# Files named for a commit should hold that commit's programs.
if [ -n "$(git -C "$root" status --porcelain --untracked-files=no -- src cmake CMakeLists.txt)" ]; then
  echo "package: src/ has changes that are not committed; the files hold them all the same" >&2
fi
# The commit's time for every file, and for the header of the stripped .exe
# (the PE writer of binutils takes SOURCE_DATE_EPOCH, else the time now).
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct)}
export SOURCE_DATE_EPOCH=$epoch TZ=UTC LC_ALL=C
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$dist"
dist=$(cd "$dist" && pwd)

winname=oxel-computer-$version-windows-x64
linname=oxel-computer-$version-linux-x64
wb=$stage/$winname.bundle lb=$stage/$linname.bundle
mkdir -p "$wb/server" "$lb/server"
x86_64-w64-mingw32-strip --strip-all -o "$wb/server/oxel-computer.exe" "$exe"
strip --strip-all -o "$lb/server/oxel-computer" "$x11_program"
cp "$here/icon.png" "$wb/icon.png"
cp "$here/icon.png" "$lb/icon.png"

# The Debian packages of the libraries the X11 program names itself (the
# loader brings what they need in turn), from this machine's dpkg.
declare -A owner=()
needed=$(objdump -p "$x11_program" | awk '$1 == "NEEDED" { print $2 }')
for lib in $needed; do
  path=$(ldd "$x11_program" | awk -v l="$lib" '$1 == l { print $3 }')
  [ -n "$path" ] || { echo "package: $lib is not found on this machine" >&2; exit 1; }
  pkg=
  for p in "$path" "$(readlink -f "$path")" "/usr$path" "${path#/usr}"; do
    pkg=$(dpkg -S "$p" 2>/dev/null | head -n 1 | cut -d: -f1) && [ -n "$pkg" ] && break
  done
  [ -n "$pkg" ] || { echo "package: no Debian package holds $path" >&2; exit 1; }
  owner[$lib]=$pkg
done
# The C and C++ runtimes are on every system; the rest a desktop may lack.
runtime=(libc6 libgcc-s1 libstdc++6)
packages=$(for lib in $needed; do echo "${owner[$lib]}"; done | sort -u |
  grep -vxF "$(printf '%s\n' "${runtime[@]}")" | paste -sd, | sed 's/,/, /g')
# The newest C library version any of its symbols asks for.
glibc=$(objdump -T "$x11_program" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -uV | tail -n 1)
cases=$(for lib in $needed; do printf '        %s) pkg=%s ;;\n' "$lib" "${owner[$lib]}"; done)
awk -v cases="$cases" '$0 == "@PACKAGES@" { print cases; next } { print }' \
  "$here/oxel-computer-start" >"$lb/server/oxel-computer-start"

# ---- manifests, from the programs' own answers
wdir=$(cache "$win" OXEL_WINE_DIR)
export WINEPREFIX="$wdir/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe,mscoree,mshtml="
mkdir -p "$WINEPREFIX" "$wdir/tmp" "$wdir/home"
# Wine's server and services outlive the program: started here with no
# output to hold open, ended at exit.
TMPDIR="$wdir/tmp" HOME="$wdir/home" wineserver -p </dev/null >/dev/null 2>&1
TMPDIR="$wdir/tmp" HOME="$wdir/home" wine wineboot -i </dev/null >/dev/null 2>&1
trap 'TMPDIR="$wdir/tmp" HOME="$wdir/home" wineserver -k 2>/dev/null || true; rm -rf "$stage"' EXIT
TMPDIR="$wdir/tmp" HOME="$wdir/home" \
  node "$here/manifest.mjs" query "$stage/win-info.json" -- wine "$wb/server/oxel-computer.exe"
node "$here/manifest.mjs" query "$stage/linux-info.json" -- "$lb/server/oxel-computer"
for info in "$stage/win-info.json" "$stage/linux-info.json"; do
  got=$(node -e 'const i = JSON.parse(require("fs").readFileSync(process.argv[1])); console.log(i.serverInfo.version)' "$info")
  [ "$got" = "$version" ] || { echo "package: the program says version $got, its build $version" >&2; exit 1; }
done

count() { node -e 'console.log(JSON.parse(require("fs").readFileSync(process.argv[1])).tools.length)' "$1"; }
tools="list displays and applications, read an application's element tree, screenshots, click, type, set values, keys, drag, scroll, bring applications to the front, clipboard, wait"
node -e '
  const [out, platform, entry, description, long, ...keywords] = process.argv.slice(1);
  require("fs").writeFileSync(out, JSON.stringify({ platform, entry, description, long_description: long, keywords }));
' "$stage/win-options.json" win32 server/oxel-computer.exe \
  "Lets an AI agent observe and operate the Windows desktop through UI Automation: $(count "$stage/win-info.json") tools." \
  "Observes and operates the Windows desktop for an AI agent: $tools. Actions name an element of an earlier snapshot (state_id + index) and act on it through UI Automation before falling back to pointer and keyboard input. Every operating-system action runs a short Windows PowerShell script (powershell.exe, part of Windows). The texts the agent reads are Chinese." \
  desktop automation ui-automation accessibility screenshot windows
node -e '
  const [out, platform, entry, description, long, ...keywords] = process.argv.slice(1);
  require("fs").writeFileSync(out, JSON.stringify({ platform, entry, description, long_description: long, keywords }));
' "$stage/linux-options.json" linux server/oxel-computer-start \
  "Lets an AI agent observe and operate an X11 desktop through AT-SPI and XTest: $(count "$stage/linux-info.json") tools. Needs the Debian packages $packages." \
  "Observes and operates the X11 desktop named by DISPLAY for an AI agent: $tools. Actions name an element of an earlier snapshot (state_id + index) and act on it through AT-SPI before falling back to XTest pointer and keyboard input. It needs the GNU C library $glibc or later and these shared libraries (Debian and Ubuntu packages): $packages; the launcher names any that is missing. Element trees need the accessibility bus of the desktop session (at-spi2-core). The texts the agent reads are Chinese." \
  desktop automation at-spi accessibility screenshot x11 linux
node "$here/manifest.mjs" manifest "$stage/win-options.json" "$stage/win-info.json" "$wb/manifest.json"
node "$here/manifest.mjs" manifest "$stage/linux-options.json" "$stage/linux-info.json" "$lb/manifest.json"

# ---- archives
# Fixed modes and times; entries listed in sorted order; no directory
# entries, no extra fields (owners, access times) in the zip files.
normalize() {  # folder
  find "$1" -type f -exec chmod 644 {} + -exec touch -d "@$epoch" {} +
  find "$1" -type f \( -name '*.exe' -o -name oxel-computer -o -name oxel-computer-start \) -exec chmod 755 {} +
  find "$1" -type d -exec chmod 755 {} + -exec touch -d "@$epoch" {} +
}
zipdir() {  # folder, output
  rm -f "$2"
  (cd "$1" && find . -type f | sed 's|^\./||' | sort | zip -X -D -9 -q "$2" -@)
}
normalize "$wb"; normalize "$lb"
zipdir "$wb" "$dist/$winname.mcpb"
zipdir "$lb" "$dist/$linname.mcpb"

mkdir -p "$stage/$winname" "$stage/$linname"
cp "$wb/server/oxel-computer.exe" "$root/README.md" "$stage/$winname/"
cp "$lb/server/oxel-computer" "$lb/server/oxel-computer-start" "$root/README.md" "$stage/$linname/"
normalize "$stage/$winname"; normalize "$stage/$linname"
rm -f "$dist/$winname.zip"
(cd "$stage" && find "$winname" -type f | sort | zip -X -D -9 -q "$dist/$winname.zip" -@)
tar -C "$stage" --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner --format=gnu \
  -cf - "$linname" | gzip -9n >"$dist/$linname.tar.gz"

# ---- registry entry and sums
sha() { sha256sum "$1" | cut -d' ' -f1; }
node -e '
  const [out, name, version, url, ...files] = process.argv.slice(1);
  const packages = [];
  for (let i = 0; i < files.length; i += 2) packages.push({ file: files[i], sha256: files[i + 1] });
  require("fs").writeFileSync(out, JSON.stringify({ name, version, url, packages,
    description: "Lets an AI agent observe and operate the Windows or X11 desktop by accessibility elements" }));
' "$stage/server-options.json" "io.github.${repo%%/*}/${repo#*/}" "$version" \
  "https://github.com/$repo/releases/download/v{version}/{file}" \
  "$winname.mcpb" "$(sha "$dist/$winname.mcpb")" "$linname.mcpb" "$(sha "$dist/$linname.mcpb")"
node "$here/manifest.mjs" server "$stage/server-options.json" "$dist/server.json"
(cd "$dist" && sha256sum "$winname.mcpb" "$linname.mcpb" "$winname.zip" "$linname.tar.gz" server.json >SHA256SUMS)
echo "package: $dist"
(cd "$dist" && cat SHA256SUMS)
