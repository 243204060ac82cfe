#!/usr/bin/env bash
# The layers of shared/design/house.md, held by the include lines: each
# folder of src/ may include only the folders (or, for the tool layer's
# seam, the headers) listed for it. A back end sees the tool layer only
# through platform.h and the shared desktop rules; nothing includes the
# entry; the back ends never include each other.
#   scripts/checks/05-layering.sh [SRC_DIR]    check a tree (default: src/)
# The check first proves itself on a planted violation.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)

# folder: what its files may include (a folder, or one header of one).
rules='
base: base
process: base process
mcpserver: base mcpserver
computer: base computer mcpserver/json.h mcpserver/server.h
windows: base process windows computer/platform.h computer/desktop_rules.h computer/image_budget.h
linux: base process linux computer/platform.h computer/desktop_rules.h computer/image_budget.h
app: base process mcpserver computer windows linux app
'
# What tests beside the code may include besides: the contract suite and
# its tables, and the test support of tests/.
test_extra='computer/platform_contract.h computer/desktop_rules_cases.h computer/fake_platform.h support'

allowed() {  # allowed FOLDER INCLUDE IS_TEST
  local folder=$1 inc=$2 is_test=$3 list
  list=$(awk -v f="$folder:" '$1 == f { $1 = ""; print }' <<<"$rules")
  [ "$is_test" = 1 ] && list="$list $test_extra"
  local a
  for a in $list; do
    [ "$inc" = "$a" ] && return 0
    case "$inc" in "$a"/*) return 0 ;; esac
  done
  return 1
}

check() {  # check SRC_DIR: prints each violation, fails when there is one
  local src=$1 bad=0 file folder inc is_test
  while IFS= read -r file; do
    folder=${file#"$src"/}; folder=${folder%%/*}
    if ! grep -q "^$folder:" <<<"$rules"; then
      echo "layering: $file: the folder $folder has no place in the layers" >&2
      bad=1; continue
    fi
    is_test=0
    case "$file" in *_test.cpp|*_test.h|*/fake_platform.h|*/platform_contract.h|*/tool_harness.h|*/test_clock.h|*_cases.h|*_testing.h) is_test=1 ;; esac
    while IFS= read -r inc; do
      case "$inc" in */*) ;; *) continue ;; esac  # beside the file
      if ! allowed "$folder" "$inc" "$is_test"; then
        echo "layering: $file includes \"$inc\", which $folder may not" >&2
        bad=1
      fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
  done < <(find "$src" -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
  return $bad
}

self_test() {
  local t
  t=$(mktemp -d)
  trap 'rm -rf "$t"' RETURN
  mkdir -p "$t/windows" "$t/linux" "$t/computer"
  printf '#include "computer/platform.h"\n#include "base/error.h"\n' >"$t/windows/ok.cpp"
  printf '#include "computer/platform_contract.h"\n' >"$t/linux/ok_test.cpp"
  check "$t" 2>/dev/null || { echo "layering: the check refused a clean tree" >&2; return 1; }
  local planted
  for planted in 'windows/a.cpp:linux/atspi.h' 'computer/b.cpp:app/entry.h' \
                 'linux/c.cpp:computer/tools.h' 'computer/d.cpp:mcpserver/http.h' \
                 'linux/e.cpp:computer/platform_contract.h'; do
    printf '#include "%s"\n' "${planted#*:}" >"$t/${planted%%:*}"
    if check "$t" 2>/dev/null; then
      echo "layering: the check let $planted through" >&2; return 1
    fi
    rm "$t/${planted%%:*}"
  done
}

self_test
check "${1:-$root/src}"
echo "layering: every include keeps to its layer"
