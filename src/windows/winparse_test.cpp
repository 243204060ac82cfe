/*
 * Checks the four parsers against sample script output. It covers displays read in order with
 * their index and primary flag, and a table of bad display lines, each failing the whole list with
 * the wrapped message. It also covers application and window lines kept or dropped by field count,
 * and locate answers accepted only as two integers around one comma.
 */
#include "windows/winparse.h"

#include <gtest/gtest.h>

namespace oxel::computer {
namespace {

TEST(ParseDisplays, ReadsLinesInOrder) {
  // The "\r\n" endings show that trimming removes the carriage return. The second line shows that
  // words after the name are ignored, and the third that a '+' sign is accepted.
  auto d = parseDisplays(
      "0 -1920 -120 1920 1080 \\\\.\\DISPLAY2\r\n"
      "1 0 0 2560 1440 \\\\.\\DISPLAY1 trailing words\r\n"
      "0 +2560 0 1280 1024 NAME");
  ASSERT_TRUE(d.has_value()) << d.error().message();
  ASSERT_EQ(d->size(), 3u);
  // A first field of 0 gives Main false, and Scale is always 1.
  EXPECT_EQ((*d)[0], (Display{.Index = 0, .Name = "\\\\.\\DISPLAY2", .X = -1920,
                              .Y = -120, .W = 1920, .H = 1080, .Main = false, .Scale = 1}));
  EXPECT_EQ((*d)[1].Name, "\\\\.\\DISPLAY1");
  EXPECT_TRUE((*d)[1].Main);
  EXPECT_EQ((*d)[1].Index, 1);
  EXPECT_EQ((*d)[2].X, 2560);
  EXPECT_EQ((*d)[2].Index, 2);
}

struct BadDisplay {
  std::string name, output, message;
};

// gtest prints the parameter through PrintTo, so failures and listings show just the case name
// rather than the struct's bytes.
void PrintTo(const BadDisplay& c, std::ostream* os) { *os << c.name; }

class BadDisplayTable : public testing::TestWithParam<BadDisplay> {};

TEST_P(BadDisplayTable, FailsTheWholeList) {
  auto d = parseDisplays(GetParam().output);
  ASSERT_FALSE(d.has_value());
  EXPECT_EQ(d.error().message(), GetParam().message);
}

// Each message quotes the raw, untrimmed line. So MissingName shows its "\r" even though its
// failure comes after trimming, and MissingField quotes only its second line, the first one to
// fail.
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

TEST(ParseApps, SkipsLinesWithoutThreeFields) {
  auto a = parseApps(
      "4242|notepad|0\r\n"
      "\r\n"
      "17|Code|1\r\n"
      "x|bad pid|0\r\n"
      "9|a|b|1\r\n"
      "WARNING: something\r\n"
      "18|Code|yes");
  // Four of seven lines survive. The empty line, the four-field "9|a|b|1" and the one-field
  // warning are dropped. "x" as a pid gives 0, and "yes" as frontmost gives false, since only "1"
  // counts.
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
  // The eight-field line is dropped, but the non-numeric hwnd "huge" keeps its line and becomes ID
  // 0.
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0], (WinInfo{.ID = 131234, .PID = 4242, .Title = "记事本", .X = -8,
                           .Y = -8, .W = 1936, .H = 1056, .Main = true}));
  EXPECT_EQ(w[1].ID, 555);
  EXPECT_FALSE(w[1].Main);
  EXPECT_EQ(w[2].ID, 0);
  EXPECT_TRUE(parseWindows("", 1).empty());
}

TEST(ParseLocate, CentreOrMessage) {
  EXPECT_EQ(parseLocate("512,384"),
            (ElemActionResult{.X = 512, .Y = 384, .HasPos = true}));
  EXPECT_EQ(parseLocate("-5, 7"), (ElemActionResult{.X = -5, .Y = 7, .HasPos = true}));
  EXPECT_EQ(parseLocate(" 3 ,\t4\t"), (ElemActionResult{.X = 3, .Y = 4, .HasPos = true}));
  auto bad = parseLocate("pressed\nx");
  ASSERT_FALSE(bad.has_value());
  // The output is quoted with its newline escaped.
  EXPECT_EQ(bad.error().message(), "定位输出异常 \"pressed\\nx\"");
}

// Never a made-up point: anything but two integers and one comma fails.
TEST(ParseLocate, RefusesAnythingElse) {
  // "+1,2" fails because blankedInteger takes no plus sign, unlike the display scanner. "warning:
  // x\n1,2" fails because only blanks are trimmed around each integer.
  for (std::string_view out : {"a,b", "1,2,3", "1,", ",2", "", ",", "1;2", "1,2x",
                               "warning: x\n1,2", "1,2\n3", "+1,2", "1 2,3",
                               "99999999999999999999,1"}) {
    EXPECT_FALSE(parseLocate(out).has_value()) << out;
  }
}

}  // namespace
}  // namespace oxel::computer
