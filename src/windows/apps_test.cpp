/*
 * Pins the clipboard scripts' exact text and the parsing of application and window lines. Tables
 * check field counting and lenient numbers by hand, then round-trip lines written by lines.h
 * through the parsers, out to the int64 limits.
 */
#include "windows/apps.h"

#include <gtest/gtest.h>

#include "windows/lines.h"
#include "windows/pstext.h"
#include "base/format.h"

namespace oxel::computer {
namespace {

using scripts::clipboardGet;
using scripts::clipboardSet;
using scripts::kStopOnError;
using scripts::kUtf8Output;

// The whole script is compared verbatim, so any edit to the PowerShell templates must be repeated
// here.
TEST(ClipboardScripts, Texts) {
  // The text is measured before it is printed, against the reading limit.
  EXPECT_EQ(clipboardGet(),
            cat(kUtf8Output, kStopOnError,
                "$t=Get-Clipboard;if($null -ne $t -and [Text.Encoding]::UTF8.GetByteCount(($t "
                "-join \"`n\")) -gt 8388608){[Console]::Error.Write('ERR_TOOLARGE clipboard text "
                "over 8388608 bytes');exit 9};$t"));
  // Inside the single-quoted literal both the apostrophe and U+2019 are doubled; PowerShell treats
  // the typographic one as a quote as well.
  EXPECT_EQ(clipboardSet("a'b\u2019"),
            cat(kUtf8Output, kStopOnError, "Set-Clipboard -Value 'a''b\u2019\u2019';'OXEL_ACTED'"));
  // Windows PowerShell 5.1 refuses an empty -Value: an empty text clears.
  EXPECT_EQ(clipboardSet(""), cat(kUtf8Output, kStopOnError,
                                  "Add-Type -AssemblyName System.Windows.Forms;"
                                  "[System.Windows.Forms.Clipboard]::Clear();'OXEL_ACTED'"));
}

// Seven lines in, four out. The blank line, the four-field line and the warning are skipped. "x"
// keeps its line with pid 0, and "yes" is not the marker, so that app is not frontmost.
TEST(ParseApps, SkipsLinesWithoutThreeFields) {
  auto a = parseApps(
      "4242|notepad|0\r\n"
      "\r\n"
      "17|Code|1\r\n"
      "x|bad pid|0\r\n"
      "9|a|b|1\r\n"
      "WARNING: something\r\n"
      "18|Code|yes");
  // Checked first so that the indexed reads below cannot run past the vector.
  ASSERT_EQ(a.size(), 4u);
  EXPECT_EQ(a[0], (AppInfo{.pid = 4242, .name = "notepad"}));
  EXPECT_EQ(a[1], (AppInfo{.pid = 17, .name = "Code", .frontmost = true}));
  EXPECT_EQ(a[2], (AppInfo{.pid = 0, .name = "bad pid"}));
  EXPECT_EQ(a[3], (AppInfo{.pid = 18, .name = "Code"}));
  EXPECT_TRUE(parseApps("").empty());
}

// The eight-field line is dropped, negative coordinates are kept as they are, and "huge" reads as
// id 0.
TEST(ParseWindows, ReadsSevenFieldLines) {
  auto w = parseWindows(
      "131234|记事本|-8|-8|1936|1056|1\r\n"
      "99|a|b|0|0|1|1|0\r\n"
      "555|Save as|100|100|400|300|0\r\n"
      "huge|t|1|2|3|4|0",
      4242);
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0], (WindowInfo{.id = 131234, .pid = 4242, .title = "记事本", .x = -8,
                           .y = -8, .w = 1936, .h = 1056, .main = true}));
  EXPECT_EQ(w[1].id, 555);
  EXPECT_FALSE(w[1].main);
  EXPECT_EQ(w[2].id, 0);
  EXPECT_TRUE(parseWindows("", 1).empty());
}

// What the writer of lines.h writes (as the fake interpreter does), the
// parser reads back, whatever the numbers.
struct AppRow {
  // Built by lines::writeApp, the same writer the fake interpreter uses.
  lines::AppLine line;
  AppInfo want;
};

class AppLineTable : public testing::TestWithParam<AppRow> {};

TEST_P(AppLineTable, RoundTrips) {
  // CRLF is added as the real interpreter ends its lines, so the parser's trimming is exercised
  // too.
  const std::string text = lines::writeApp(GetParam().line) + "\r\n";
  EXPECT_EQ(parseApps(text), std::vector<AppInfo>{GetParam().want}) << text;
}

// Includes INT64_MAX, a non-ASCII name and an empty name, the edges a writer and parser could
// disagree on.
INSTANTIATE_TEST_SUITE_P(
    Lines, AppLineTable,
    testing::Values(AppRow{{4242, "notepad", false}, {.pid = 4242, .name = "notepad"}},
                    AppRow{{1, "Code", true}, {.pid = 1, .name = "Code", .frontmost = true}},
                    AppRow{{INT64_MAX, "记事本", false}, {.pid = INT64_MAX, .name = "记事本"}},
                    AppRow{{0, "", true}, {.pid = 0, .name = "", .frontmost = true}}));

struct WindowRow {
  lines::WindowLine line;
  WindowInfo want;
};

class WindowLineTable : public testing::TestWithParam<WindowRow> {};

TEST_P(WindowLineTable, RoundTrips) {
  const std::string text = lines::writeWindow(GetParam().line) + "\r\n";
  // The pid 9 comes from the caller, since window lines carry none.
  EXPECT_EQ(parseWindows(text, 9), std::vector<WindowInfo>{GetParam().want}) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, WindowLineTable,
    testing::Values(
        WindowRow{{1001, "无标题 - 记事本", {-8, -8, 1936, 1056}, true},
                  {.id = 1001, .pid = 9, .title = "无标题 - 记事本", .x = -8, .y = -8,
                   .w = 1936, .h = 1056, .main = true}},
        WindowRow{{INT64_MIN, "", {}, false}, {.id = INT64_MIN, .pid = 9}},
        WindowRow{{7, "a b c", {1, 2, 3, 4}, false},
                  {.id = 7, .pid = 9, .title = "a b c", .x = 1, .y = 2, .w = 3, .h = 4}}));

}  // namespace
}  // namespace oxel::computer
