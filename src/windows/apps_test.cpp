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

TEST(ClipboardScripts, Texts) {
  // The text is measured before it is printed, against the reading limit.
  EXPECT_EQ(clipboardGet(),
            cat(kUtf8Output, kStopOnError,
                "$t=Get-Clipboard;if($null -ne $t -and [Text.Encoding]::UTF8.GetByteCount(($t "
                "-join \"`n\")) -gt 8388608){[Console]::Error.Write('ERR_TOOLARGE clipboard text "
                "over 8388608 bytes');exit 9};$t"));
  EXPECT_EQ(clipboardSet("a'b\u2019"),
            cat(kUtf8Output, kStopOnError, "Set-Clipboard -Value 'a''b\u2019\u2019'"));
  // Windows PowerShell 5.1 refuses an empty -Value: an empty text clears.
  EXPECT_EQ(clipboardSet(""), cat(kUtf8Output, kStopOnError,
                                  "Add-Type -AssemblyName System.Windows.Forms;"
                                  "[System.Windows.Forms.Clipboard]::Clear()"));
}

TEST(ParseApps, SkipsLinesWithoutThreeFields) {
  auto a = parseApps(
      "4242|notepad|0\r\n"
      "\r\n"
      "17|Code|1\r\n"
      "x|bad pid|0\r\n"
      "9|a|b|1\r\n"
      "WARNING: something\r\n"
      "18|Code|yes");
  ASSERT_EQ(a.size(), 4u);
  EXPECT_EQ(a[0], (AppInfo{.PID = 4242, .Name = "notepad"}));
  EXPECT_EQ(a[1], (AppInfo{.PID = 17, .Name = "Code", .Frontmost = true}));
  EXPECT_EQ(a[2], (AppInfo{.PID = 0, .Name = "bad pid"}));
  EXPECT_EQ(a[3], (AppInfo{.PID = 18, .Name = "Code"}));
  EXPECT_TRUE(parseApps("").empty());
}

TEST(ParseWindows, ReadsSevenFieldLines) {
  auto w = parseWindows(
      "131234|记事本|-8|-8|1936|1056|1\r\n"
      "99|a|b|0|0|1|1|0\r\n"
      "555|Save as|100|100|400|300|0\r\n"
      "huge|t|1|2|3|4|0",
      4242);
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0], (WinInfo{.ID = 131234, .PID = 4242, .Title = "记事本", .X = -8,
                           .Y = -8, .W = 1936, .H = 1056, .Main = true}));
  EXPECT_EQ(w[1].ID, 555);
  EXPECT_FALSE(w[1].Main);
  EXPECT_EQ(w[2].ID, 0);
  EXPECT_TRUE(parseWindows("", 1).empty());
}

// What the writer of lines.h writes (as the fake interpreter does), the
// parser reads back, whatever the numbers.
struct AppRow {
  lines::AppLine line;
  AppInfo want;
};

class AppLineTable : public testing::TestWithParam<AppRow> {};

TEST_P(AppLineTable, RoundTrips) {
  const std::string text = lines::writeApp(GetParam().line) + "\r\n";
  EXPECT_EQ(parseApps(text), std::vector<AppInfo>{GetParam().want}) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, AppLineTable,
    testing::Values(AppRow{{4242, "notepad", false}, {.PID = 4242, .Name = "notepad"}},
                    AppRow{{1, "Code", true}, {.PID = 1, .Name = "Code", .Frontmost = true}},
                    AppRow{{INT64_MAX, "记事本", false}, {.PID = INT64_MAX, .Name = "记事本"}},
                    AppRow{{0, "", true}, {.PID = 0, .Name = "", .Frontmost = true}}));

struct WindowRow {
  lines::WindowLine line;
  WinInfo want;
};

class WindowLineTable : public testing::TestWithParam<WindowRow> {};

TEST_P(WindowLineTable, RoundTrips) {
  const std::string text = lines::writeWindow(GetParam().line) + "\r\n";
  EXPECT_EQ(parseWindows(text, 9), std::vector<WinInfo>{GetParam().want}) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, WindowLineTable,
    testing::Values(
        WindowRow{{1001, "无标题 - 记事本", {-8, -8, 1936, 1056}, true},
                  {.ID = 1001, .PID = 9, .Title = "无标题 - 记事本", .X = -8, .Y = -8,
                   .W = 1936, .H = 1056, .Main = true}},
        WindowRow{{INT64_MIN, "", {}, false}, {.ID = INT64_MIN, .PID = 9}},
        WindowRow{{7, "a b c", {1, 2, 3, 4}, false},
                  {.ID = 7, .PID = 9, .Title = "a b c", .X = 1, .Y = 2, .W = 3, .H = 4}}));

}  // namespace
}  // namespace oxel::computer
