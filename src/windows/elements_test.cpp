#include "windows/elements.h"

#include <gtest/gtest.h>

#include "windows/apps.h"
#include "windows/lines.h"

namespace oxel::computer {
namespace {

NodeList parse(std::string_view text) { return parseDumpRows(text); }

TEST(ParseDumpRows, ReadsHeaderAndElementRows) {
  NodeList n = parse(
      "0|1|Window|记事本|||-8|0|1040|800|1|1313638\r\n"
      "1|1|Window|记事本||desc|-8|0|1040|800|1\r\n"
      "2|1.1|Edit|文本编辑器|hello|help|0|40|1024|700|0\r\n");
  ASSERT_EQ(n.size(), 3u);
  EXPECT_EQ(*n[0], (Node{.Depth = 0, .Path = "1", .Role = "Window", .Name = "记事本",
                         .X = -8, .W = 1040, .H = 800, .WindowID = 1313638}));
  EXPECT_EQ(n[1]->Desc, "desc");
  EXPECT_EQ(n[1]->WindowID, 0);
  EXPECT_EQ(*n[2], (Node{.Depth = 2, .Path = "1.1", .Role = "Edit", .Name = "文本编辑器",
                         .Desc = "help", .Value = "hello", .Y = 40, .W = 1024,
                         .H = 700, .Enabled = false}));
}

struct RowCase {
  std::string name, line;
  bool kept;
  bool enabled;
  int64_t windowID;
};

void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

class DumpRowTable : public testing::TestWithParam<RowCase> {};

TEST_P(DumpRowTable, Row) {
  const RowCase& c = GetParam();
  NodeList n = parse(c.line);
  ASSERT_EQ(n.size(), c.kept ? 1u : 0u);
  if (!c.kept) return;
  EXPECT_EQ(n[0]->Enabled, c.enabled);
  EXPECT_EQ(n[0]->WindowID, c.windowID);
}

INSTANTIATE_TEST_SUITE_P(
    Dump, DumpRowTable,
    testing::Values(
        RowCase{"TenFieldsDropped", "1|1|Window|n|v|d|0|0|1|1", false, true, 0},
        RowCase{"ElevenFields", "1|1|Window|n|v|d|0|0|1|1|1", true, true, 0},
        RowCase{"TwelveFields", "0|1|Window|n|||0|0|1|1|1|77", true, true, 77},
        RowCase{"ThirteenFieldsIgnoreTheRest", "0|1|Window|n|||0|0|1|1|1| -5 |x", true, true, -5},
        RowCase{"DisabledOnlyForZero", "1|1|B|n|v|d|0|0|1|1|0", true, false, 0},
        RowCase{"EmptyEnabledIsEnabled", "1|1|B|n|v|d|0|0|1|1|", true, true, 0},
        RowCase{"OtherEnabledIsEnabled", "1|1|B|n|v|d|0|0|1|1|False", true, true, 0},
        RowCase{"HugeHandleSaturates", "0|1|Window|n|||0|0|1|1|1|99999999999999999999", true, true, INT64_MAX},
        RowCase{"BadHandleIsZero", "0|1|Window|n|||0|0|1|1|1|0x1F", true, true, 0},
        RowCase{"DiagnosticTextDropped", "Exception calling \"GetFirstChildElement\"", false, true, 0},
        RowCase{"BlankLineDropped", "\r\n\r\n", false, true, 0}),
    [](const auto& info) { return info.param.name; });

TEST(ParseDumpRows, SaturatesNumbersAndKeepsLineOrder) {
  NodeList n = parse(
      "noise\n"
      "1|1|Window|||| 99999999999999999999|-99999999999999999999|x|7|1\n"
      "\n"
      "2|1.1|Text|a|||0|0|0|0|1\n");
  ASSERT_EQ(n.size(), 2u);
  EXPECT_EQ(n[0]->X, INT64_MAX);
  EXPECT_EQ(n[0]->Y, INT64_MIN);
  EXPECT_EQ(n[0]->W, 0);
  EXPECT_EQ(n[0]->H, 7);
  EXPECT_EQ(n[1]->Path, "1.1");
  EXPECT_TRUE(parse("").empty());
}

TEST(ParseLocate, CentreOrMessage) {
  EXPECT_EQ(parseLocate("512,384"),
            (ElemActionResult{.X = 512, .Y = 384, .HasPos = true}));
  EXPECT_EQ(parseLocate("-5, 7"), (ElemActionResult{.X = -5, .Y = 7, .HasPos = true}));
  EXPECT_EQ(parseLocate(" 3 ,\t4\t"), (ElemActionResult{.X = 3, .Y = 4, .HasPos = true}));
  auto bad = parseLocate("pressed\nx");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "定位输出异常 \"pressed\\nx\"");
}

// Never a made-up point: anything but two integers and one comma fails.
TEST(ParseLocate, RefusesAnythingElse) {
  for (std::string_view out : {"a,b", "1,2,3", "1,", ",2", "", ",", "1;2", "1,2x",
                               "warning: x\n1,2", "1,2\n3", "+1,2", "1 2,3",
                               "99999999999999999999,1"}) {
    EXPECT_FALSE(parseLocate(out).has_value()) << out;
  }
}

using scripts::dump;
using scripts::elementAction;
using scripts::windowList;

TEST(FileScripts, TokensExitCodesAndCleaning) {
  const std::string_view a = elementAction();
  for (std::string_view frag :
       {"Fail 'ERR_NOPROC' 3", "Fail 'ERR_CHANGED element gone' 4",
        "Fail \"ERR_CHANGED role=$role\" 4", "Fail \"ERR_CHANGED name=$name\" 4",
        "Fail 'ERR_NOACTION no pattern' 5", "Fail 'ERR_NOACTION no value pattern' 5",
        "Fail 'ERR_BADACTION' 6", "Fail \"ERR_ACTIONFAILED $($_.Exception.Message)\" 7",
        // A failed write fails like a failed press; a rectangle that can no
        // longer be read is a changed element, never a point at 0,0.
        "try{$p.SetValue($value)}catch{Fail \"ERR_ACTIONFAILED $($_.Exception.Message)\" 7}",
        "if($null -eq $r){Fail 'ERR_CHANGED element gone' 4}",
        "$name=Clean $c.Name;", "[Console]::Error.Write($t);exit $code"}) {
    EXPECT_NE(a.find(frag), std::string::npos) << frag;
  }
  EXPECT_NE(dump().find("[Console]::Error.Write('ERR_NOWIN');exit 3"), std::string::npos);
  EXPECT_NE(windowList().find("$(Clean $c.Name)"), std::string::npos);
  for (std::string_view s : {windowList(), dump(), elementAction()}) {
    EXPECT_NE(s.find("-replace '[|\\r\\n\\t]',' '"), std::string::npos);
    EXPECT_NE(s.find("if($r.IsEmpty){return '0|0|0|0'}"), std::string::npos);
  }
}

struct RowWrite {
  std::string name;
  lines::DumpRow row;
  Node want;
};

void PrintTo(const RowWrite& c, std::ostream* os) { *os << c.name; }

class DumpRowWriteTable : public testing::TestWithParam<RowWrite> {};

// What the writer of lines.h writes (as the fake interpreter does), the
// parser reads back.
TEST_P(DumpRowWriteTable, RoundTrips) {
  const std::string text = lines::writeDumpRow(GetParam().row) + "\r\n";
  NodeList n = parseDumpRows(text);
  ASSERT_EQ(n.size(), 1u) << text;
  EXPECT_EQ(*n[0], GetParam().want) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, DumpRowWriteTable,
    testing::Values(
        RowWrite{"Header",
                 {.depth = 0, .path = "2", .role = "Window", .name = "记事本",
                  .rect = {-8, 0, 1040, 800}, .hwnd = 1313638},
                 {.Depth = 0, .Path = "2", .Role = "Window", .Name = "记事本", .X = -8,
                  .W = 1040, .H = 800, .WindowID = 1313638}},
        RowWrite{"Element",
                 {.depth = 3, .path = "1.2.1", .role = "Edit", .name = "n", .value = "v",
                  .desc = "d", .rect = {1, 2, 3, 4}, .enabled = false},
                 {.Depth = 3, .Path = "1.2.1", .Role = "Edit", .Name = "n", .Desc = "d",
                  .Value = "v", .X = 1, .Y = 2, .W = 3, .H = 4, .Enabled = false}},
        RowWrite{"NoRectangle", {.depth = 1, .path = "1", .role = "Text"},
                 {.Depth = 1, .Path = "1", .Role = "Text"}}),
    [](const auto& info) { return info.param.name; });

TEST(ParseLocate, ReadsTheWrittenPoint) {
  for (auto [x, y] : {std::pair<int64_t, int64_t>{512, 384}, {-5, 0}, {INT64_MIN, INT64_MAX}}) {
    EXPECT_EQ(parseLocate(lines::writePoint(x, y)),
              (ElemActionResult{.X = x, .Y = y, .HasPos = true}));
  }
}

}  // namespace
}  // namespace oxel::computer
