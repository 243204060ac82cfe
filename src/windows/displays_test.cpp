#include "windows/displays.h"

#include <gtest/gtest.h>

#include "windows/lines.h"

namespace oxel::computer {
namespace {

using scripts::screenCapture;

TEST(DisplayScripts, CaptureRectangleLimitsAndPath) {
  const std::string s = screenCapture(scripts::Rect{-1920, 0, 1920, 1080}, "/tmp/o'x.png",
                                      {.maxBase64 = 1'000'000, .maxEdge = 8000});
  EXPECT_NE(s.find("\n$b=New-Object System.Drawing.Rectangle(-1920,0,1920,1080);\n"
                   "$bmp=New-Object System.Drawing.Bitmap($b.Width,$b.Height);\n"),
            std::string::npos)
      << s;
  EXPECT_TRUE(s.ends_with("\nSave-Fitted $bmp '/tmp/o''x.png' 1000000 8000;")) << s;
  EXPECT_NE(s.find("function Save-Fitted("), std::string::npos);
  EXPECT_NE(s.find("'ERR_TOOLARGE capture over"), std::string::npos) << s;
  EXPECT_NE(screenCapture(std::nullopt, "p", {}).find(
                "\n$b=[System.Windows.Forms.SystemInformation]::VirtualScreen;\n"),
            std::string::npos);
  EXPECT_EQ(scripts::windowCaptureArgs(7, "f.png", {.maxBase64 = 0, .maxEdge = 64}),
            (std::vector<std::string>{"7", "f.png", "0", "64"}));
}

TEST(ParseDisplays, ReadsLinesInOrder) {
  auto d = parseDisplays(
      "0 -1920 -120 1920 1080 \\\\.\\DISPLAY2\r\n"
      "1 0 0 2560 1440 \\\\.\\DISPLAY1 trailing words\r\n"
      "0 +2560 0 1280 1024 NAME");
  ASSERT_TRUE(d.has_value()) << d.error().message();
  ASSERT_EQ(d->size(), 3u);
  EXPECT_EQ((*d)[0], (Display{.index = 0, .name = "\\\\.\\DISPLAY2", .x = -1920,
                              .y = -120, .w = 1920, .h = 1080, .main = false, .scale = 1}));
  EXPECT_EQ((*d)[1].name, "\\\\.\\DISPLAY1");
  EXPECT_TRUE((*d)[1].main);
  EXPECT_EQ((*d)[1].index, 1);
  EXPECT_EQ((*d)[2].x, 2560);
  EXPECT_EQ((*d)[2].index, 2);
}

struct BadDisplay {
  std::string name, output, message;
};

void PrintTo(const BadDisplay& c, std::ostream* os) { *os << c.name; }

class BadDisplayTable : public testing::TestWithParam<BadDisplay> {};

TEST_P(BadDisplayTable, FailsTheWholeList) {
  auto d = parseDisplays(GetParam().output);
  ASSERT_FALSE(d.has_value());
  EXPECT_EQ(d.error().message(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Displays, BadDisplayTable,
    testing::Values(
        BadDisplay{"Empty", "", "解析显示器列表 \"\": unexpected EOF"},
        BadDisplay{"MissingName", "1 0 0 800 600\r",
                   "解析显示器列表 \"1 0 0 800 600\\r\": unexpected EOF"},
        BadDisplay{"MissingField", "1 0 0 800 600 A\n1 0 0 800 B",
                   "解析显示器列表 \"1 0 0 800 B\": expected integer"},
        BadDisplay{"Word", "yes 0 0 1 1 A", "解析显示器列表 \"yes 0 0 1 1 A\": expected integer"},
        BadDisplay{"Overflow", "1 99999999999999999999 0 1 1 A",
                   "解析显示器列表 \"1 99999999999999999999 0 1 1 A\": integer overflow"}),
    [](const auto& info) { return info.param.name; });

struct DisplayRow {
  lines::DisplayLine line;
  Display want;
};

class DisplayLineTable : public testing::TestWithParam<DisplayRow> {};

// What the writer of lines.h writes (as the fake interpreter does), the
// parser reads back; the runner has trimmed the last line break.
TEST_P(DisplayLineTable, RoundTrips) {
  const std::string text = lines::writeDisplay(GetParam().line);
  auto d = parseDisplays(text);
  ASSERT_TRUE(d.has_value()) << d.error().message();
  EXPECT_EQ(*d, std::vector<Display>{GetParam().want}) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, DisplayLineTable,
    testing::Values(
        DisplayRow{{true, 0, 0, 2560, 1440, "\\\\.\\DISPLAY1"},
                   {.name = "\\\\.\\DISPLAY1", .w = 2560, .h = 1440, .main = true}},
        DisplayRow{{false, -1920, -120, 1920, 1080, "B"},
                   {.name = "B", .x = -1920, .y = -120, .w = 1920, .h = 1080}},
        DisplayRow{{false, INT64_MIN, INT64_MAX, 1, 1, "X"},
                   {.name = "X", .x = INT64_MIN, .y = INT64_MAX, .w = 1, .h = 1}}));

}  // namespace
}  // namespace oxel::computer
