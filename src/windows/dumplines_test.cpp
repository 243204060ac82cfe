#include "windows/dumplines.h"

#include <gtest/gtest.h>

namespace oxel::computer {
namespace {

struct AtoiCase {
  std::string in;
  int64_t want;
};

void PrintTo(const AtoiCase& c, std::ostream* os) { *os << "[" << c.in << "]"; }

class AtoiTable : public testing::TestWithParam<AtoiCase> {};

TEST_P(AtoiTable, Reads) { EXPECT_EQ(atoi(GetParam().in), GetParam().want); }

INSTANTIATE_TEST_SUITE_P(
    Dump, AtoiTable,
    testing::Values(AtoiCase{"42", 42}, AtoiCase{" -17\t", -17}, AtoiCase{"+8", 8},
                    AtoiCase{"\r\n7\r\n", 7}, AtoiCase{"", 0}, AtoiCase{"-", 0},
                    AtoiCase{"+", 0}, AtoiCase{"12a", 0}, AtoiCase{"1 2", 0},
                    AtoiCase{"0x10", 0}, AtoiCase{"1.5", 0}, AtoiCase{"--1", 0},
                    AtoiCase{"9223372036854775807", INT64_MAX},
                    AtoiCase{"9223372036854775808", INT64_MAX},
                    AtoiCase{"99999999999999999999999", INT64_MAX},
                    AtoiCase{"-9223372036854775808", INT64_MIN},
                    AtoiCase{"-9223372036854775809", INT64_MIN},
                    AtoiCase{"-99999999999999999999999", INT64_MIN},
                    AtoiCase{"99999999999999999999x", 0},
                    AtoiCase{"\u3000" "5", 5}));

NodeList parse(std::string_view text) { return parseTSVNodes(text); }

TEST(ParseTSVNodes, ReadsHeaderAndElementRows) {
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

TEST(ParseTSVNodes, SaturatesNumbersAndKeepsLineOrder) {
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

}  // namespace
}  // namespace oxel::computer
