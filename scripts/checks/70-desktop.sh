#!/usr/bin/env bash
# The Linux back end on a live headless desktop (tests/desktop/desktop.sh:
# Xvfb, D-Bus, the accessibility bus, real GTK applications), without and
# with a window manager: the back end's own desktop tests and the X11
# program end to end, under AddressSanitizer + UndefinedBehaviorSanitizer
# (build/asan, from the sanitizer stage), and the optimised program
# (build/ci) driven by the same test programs.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
scripts/tree.sh asan linux_desktop_test desktop_e2e_test own_desktop_test qt_keys_test \
  screenshot_e2e_test toolkits_desktop_test browser_desktop_test linux_browser_test \
  policy_desktop_test
cmake --build build/ci --target oxel-computer-x11 >/dev/null
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$root/tests/desktop/lsan.supp:print_suppressions=0
desktop=tests/desktop/desktop.sh
# Without and with a window manager, one after the other: run side by
# side on this machine's two cores, the load made timing-bound cases (a
# busy client's lent keys, pages in a browser) fail now and then.
for wm in "" --wm; do
  echo "-- desktop ${wm:-without a window manager}: build/asan"
  $desktop $wm -- ctest --test-dir build/asan -L desktop --output-on-failure --timeout 300
done
# Web pages in Firefox ESR and Chromium, once: each browser starts once.
echo "-- browsers: build/asan"
$desktop -- ctest --test-dir build/asan -L '^browser$' --output-on-failure --timeout 300
# The program's own desktop needs none around it.
echo "-- the program's own desktop (--virtual-desktop): build/asan"
env -u DISPLAY ctest --test-dir build/asan -L '^ownx$' --output-on-failure --timeout 300
# The optimised program, through the test programs that drive it: build/ci
# compiles no test programs of its own (scripts/test.sh).
export OXEL_X11_PROGRAM=$root/build/ci/src/app/oxel-computer-x11
echo "-- desktop --wm: build/ci's program"
$desktop --wm -- ctest --test-dir build/asan -L desktop-program --output-on-failure --timeout 300
# Screenshots within the image limits on larger screens than the default:
# 4K, and a wide screen split into three monitors.
echo "-- screenshots at 3840x2160 and on three monitors: build/ci's program"
$desktop --size 3840x2160 -- build/asan/tests/desktop/screenshot_e2e_test --gtest_brief=1
OXEL_TEST_MONITORS=3 $desktop --size 5760x1080 -- build/asan/tests/desktop/screenshot_e2e_test --gtest_brief=1
