#!/usr/bin/env bash
# The release files of scripts/package.sh: built twice, the second time the
# same bytes; both manifests valid for the MCP Bundle tool (tests/package);
# each bundle unpacked by that tool and started as a host starts it (the
# Windows one under Wine), each archive unpacked and started too, all of them
# answering initialize, tools/list as their manifest says, and a tool call;
# the launcher of the Linux bundle naming a missing library; server.json and
# SHA256SUMS holding the files' real sums.
#   OXEL_WIN_BUILD     the MinGW-w64 tree whose .exe is packaged (default
#                      build/win, built with the release flags by
#                      60-windows.sh)
#   OXEL_LINUX_BUILD   as for scripts/package.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
export OXEL_WIN_BUILD=${OXEL_WIN_BUILD:-build/win}
mcpb=(node "$root/tests/package/node_modules/@anthropic-ai/mcpb/dist/cli/cli.js")
[ -d tests/package/node_modules ] || { echo "FAIL tests/package has no node_modules (scripts/deps.sh test)"; exit 1; }
tmp=$(mktemp -d)
win=$OXEL_WIN_BUILD
cleanup() {
  [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL $*"; exit 1; }

echo "-- packaging twice"
# One time for both runs, should a commit land between them.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
OXEL_DIST=$tmp/first bash scripts/package.sh >"$tmp/first.log" 2>&1 || { cat "$tmp/first.log"; fail "scripts/package.sh"; }
# The same programs again: packaging alone must give the same bytes.
OXEL_DIST=$tmp/second OXEL_PACKAGE_NO_LINUX_BUILD=1 OXEL_PACKAGE_NO_WIN_BUILD=1 bash scripts/package.sh >"$tmp/second.log" 2>&1 ||
  { cat "$tmp/second.log"; fail "scripts/package.sh, second run"; }
dist=$tmp/first
version=$(sed -n 's/^OXEL_VERSION:STRING=//p' "$win/CMakeCache.txt")
winname=oxel-computer-$version-windows-x64 linname=oxel-computer-$version-linux-x64
files=("$winname.mcpb" "$linname.mcpb" "$winname.zip" "$linname.tar.gz" server.json SHA256SUMS)
[ "$(cd "$dist" && ls | sort)" = "$(printf '%s\n' "${files[@]}" | sort)" ] ||
  fail "dist holds $(cd "$dist" && ls | paste -sd' '), not ${files[*]}"
for f in "${files[@]}"; do
  cmp -s "$dist/$f" "$tmp/second/$f" || fail "$f differs between two runs on the same commit"
done
echo "same bytes twice: ${files[*]}"

echo "-- sums"
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS"
node -e '
  const [path, dir, ...names] = process.argv.slice(1);
  const fs = require("fs"), crypto = require("crypto");
  const server = JSON.parse(fs.readFileSync(path, "utf8"));
  const got = server.packages.map((p) => p.identifier.split("/").pop()).sort();
  if (JSON.stringify(got) !== JSON.stringify([...names].sort())) throw new Error(`server.json lists ${got}`);
  for (const p of server.packages) {
    const file = p.identifier.split("/").pop();
    const sum = crypto.createHash("sha256").update(fs.readFileSync(`${dir}/${file}`)).digest("hex");
    if (p.registryType !== "mcpb" || p.fileSha256 !== sum || p.transport?.type !== "stdio")
      throw new Error(`server.json entry of ${file}: ${JSON.stringify(p)}, sum ${sum}`);
    if (!p.identifier.includes(`/releases/download/v${server.version}/`)) throw new Error(p.identifier);
  }
  if (server.description.length > 100) throw new Error("server.json description over 100 characters");
' "$dist/server.json" "$dist" "$winname.mcpb" "$linname.mcpb" || fail "server.json"
echo "server.json and SHA256SUMS match the files"

echo "-- the bundles, through the MCP Bundle tool"
for b in "$winname" "$linname"; do
  "${mcpb[@]}" unpack "$dist/$b.mcpb" "$tmp/$b" >/dev/null || fail "mcpb unpack $b.mcpb"
  "${mcpb[@]}" validate "$tmp/$b/manifest.json" >"$tmp/validate.log" 2>&1 ||
    { cat "$tmp/validate.log"; fail "mcpb validate of $b.mcpb"; }
done

wdir=$(sed -n 's/^OXEL_WINE_DIR:PATH=//p' "$win/CMakeCache.txt")
export WINEPREFIX="$wdir/prefix" TMPDIR="$wdir/tmp" HOME="$wdir/home"
export WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe,mscoree,mshtml="
wineserver -p </dev/null >/dev/null 2>&1
wine wineboot -i </dev/null >/dev/null 2>&1
node tests/package/session.mjs bundle "$tmp/$winname" --wine || fail "the Windows bundle"
node tests/package/session.mjs bundle "$tmp/$linname" || fail "the Linux bundle"

echo "-- the archives"
mkdir -p "$tmp/zip" "$tmp/tar"
unzip -q "$dist/$winname.zip" -d "$tmp/zip"
tar -xzf "$dist/$linname.tar.gz" -C "$tmp/tar"
[ "$(cd "$tmp/zip" && find . -type f | sort | paste -sd' ')" = "./$winname/README.md ./$winname/oxel-computer.exe" ] ||
  fail "the zip holds $(cd "$tmp/zip" && find . -type f | paste -sd' ')"
node tests/package/session.mjs program "$tmp/$winname/manifest.json" -- wine "$tmp/zip/$winname/oxel-computer.exe" ||
  fail "the .exe of the zip"
for p in oxel-computer oxel-computer-start; do
  node tests/package/session.mjs program "$tmp/$linname/manifest.json" -- "$tmp/tar/$linname/$p" ||
    fail "$p of the tar.gz"
done

echo "-- the launcher names a missing library"
# The program with one library it needs renamed to one no system has, once
# unknown to the launcher and once known with its package.
cp -r "$tmp/tar/$linname" "$tmp/broken"
sed -i 's/libXtst\.so\.6/libXqqq.so.6/' "$tmp/broken/oxel-computer"
out=$("$tmp/broken/oxel-computer-start" </dev/null 2>&1) && fail "the launcher started a program that cannot load"
[ "$out" = "oxel-computer: missing shared libraries: libXqqq.so.6" ] || fail "the launcher said: $out"
sed -i 's/^\( *\)libXtst\.so\.6)/\1libXqqq.so.6)/' "$tmp/broken/oxel-computer-start"
out=$("$tmp/broken/oxel-computer-start" </dev/null 2>&1) && fail "the launcher started a program that cannot load"
[ "$out" = "oxel-computer: missing shared libraries: libXqqq.so.6 (Debian package libxtst6)" ] ||
  fail "the launcher said: $out"
desc=$(node -e 'console.log(JSON.parse(require("fs").readFileSync(process.argv[1])).description)' "$tmp/$linname/manifest.json")
for pkg in libx11-6 libxtst6 libatspi2.0-0 libdeflate0; do
  [[ "$desc" == *"$pkg"* ]] || fail "the Linux manifest's description does not name $pkg: $desc"
done
echo "package: all passed"
