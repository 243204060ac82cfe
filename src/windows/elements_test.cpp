#include "windows/elements.h"

#include <gtest/gtest.h>

#include "computer/desktop_rules.h"
#include "windows/apps.h"
#include "windows/lines.h"
#include "base/format.h"

namespace oxel::computer {
namespace {

NodeList parse(std::string_view text) { return parseDumpRows(text); }

TEST(ParseDumpRows, ReadsHeaderAndElementRows) {
  NodeList n = parse(
      "0|1|Window|记事本|||-8|0|1040|800|1|1313638\r\n"
      "1|1|Window|记事本||desc|-8|0|1040|800|1\r\n"
      "2|1.1|Edit|文本编辑器|hello|help|0|40|1024|700|0\r\n");
  ASSERT_EQ(n.size(), 3u);
  EXPECT_EQ(*n[0], (Node{.depth = 0, .path = "1", .role = "Window", .name = "记事本",
                         .x = -8, .w = 1040, .h = 800, .windowId = 1313638}));
  EXPECT_EQ(n[1]->desc, "desc");
  EXPECT_EQ(n[1]->windowId, 0);
  EXPECT_EQ(*n[2], (Node{.depth = 2, .path = "1.1", .role = "Edit", .name = "文本编辑器",
                         .desc = "help", .value = "hello", .y = 40, .w = 1024,
                         .h = 700, .enabled = false}));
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
  EXPECT_EQ(n[0]->enabled, c.enabled);
  EXPECT_EQ(n[0]->windowId, c.windowID);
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

// The state letters after an element's empty handle field, as the dump
// script writes them (lines::writeDumpRow); unknown letters are left out.
TEST(ParseDumpRows, ReadsTheStateLetters) {
  const struct {
    std::string letters;
    NodeStates want;
  } cases[] = {
      {"", {}},
      {"C", {.checked = true}},
      {"c", {.checked = false}},
      {"M", {.mixed = true}},
      {"S", {.selected = true}},
      {"E", {.expanded = true}},
      {"e", {.expanded = false}},
      {"F", {.focused = true}},
      {"cSeF", {.checked = false, .selected = true, .expanded = false, .focused = true}},
      {"xCz", {.checked = true}},
  };
  for (const auto& c : cases) {
    const std::string line = lines::writeDumpRow(
        {.depth = 2, .path = "1.1", .role = "CheckBox", .name = "n", .states = c.letters});
    NodeList n = parse(line);
    ASSERT_EQ(n.size(), 1u) << line;
    EXPECT_EQ(n[0]->states, c.want) << line;
    EXPECT_EQ(n[0]->windowId, 0) << line;
  }
  // Without states, an element row is as it always was.
  EXPECT_EQ(lines::writeDumpRow({.depth = 1, .path = "1", .role = "B"}), "1|1|B||||0|0|0|0|1");
  EXPECT_EQ(lines::writeDumpRow({.depth = 1, .path = "1", .role = "B", .states = "F"}),
            "1|1|B||||0|0|0|0|1||F");
}

TEST(ParseDumpRows, SaturatesNumbersAndKeepsLineOrder) {
  NodeList n = parse(
      "noise\n"
      "1|1|Window|||| 99999999999999999999|-99999999999999999999|x|7|1\n"
      "\n"
      "2|1.1|Text|a|||0|0|0|0|1\n");
  ASSERT_EQ(n.size(), 2u);
  EXPECT_EQ(n[0]->x, INT64_MAX);
  EXPECT_EQ(n[0]->y, INT64_MIN);
  EXPECT_EQ(n[0]->w, 0);
  EXPECT_EQ(n[0]->h, 7);
  EXPECT_EQ(n[1]->path, "1.1");
  EXPECT_TRUE(parse("").empty());
}

TEST(ParseLocate, CentreOrMessage) {
  EXPECT_EQ(parseLocate("512,384"), (Point{512, 384}));
  EXPECT_EQ(parseLocate("-5, 7"), (Point{-5, 7}));
  EXPECT_EQ(parseLocate(" 3 ,\t4\t"), (Point{3, 4}));
  auto bad = parseLocate("pressed\nx");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "元素操作输出异常 \"pressed\\nx\"");
}

// Never a made-up point: anything but two integers and one comma fails.
TEST(ParseLocate, RefusesAnythingElse) {
  for (std::string_view out : {"a,b", "1,2,3", "1,", ",2", "", ",", "1;2", "1,2x",
                               "warning: x\n1,2", "1,2\n3", "+1,2", "1 2,3",
                               "99999999999999999999,1", "click 1,2"}) {
    EXPECT_FALSE(parseLocate(out).has_value()) << out;
  }
}

struct OutcomeCase {
  std::string name, output;
  std::optional<PressOutcome> press;  // nothing: the output is refused
  std::optional<WriteOutcome> write;
};

void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }

class OutcomeLines : public testing::TestWithParam<OutcomeCase> {};

// Each operation reads its own outcome lines and refuses everything else,
// the other operation's lines included.
TEST_P(OutcomeLines, ReadOrRefused) {
  const OutcomeCase& c = GetParam();
  auto press = parsePress(c.output);
  ASSERT_EQ(press.has_value(), c.press.has_value()) << c.output;
  auto write = parseWrite(c.output);
  ASSERT_EQ(write.has_value(), c.write.has_value()) << c.output;
  if (press) {
    EXPECT_EQ(*press, *c.press);
  } else {
    EXPECT_EQ(press.error().message(), cat("元素操作输出异常 ", quote(c.output)));
  }
  if (write) {
    EXPECT_EQ(*write, *c.write);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, OutcomeLines,
    testing::Values(
        OutcomeCase{"Pressed", "pressed", PressOutcome{.pressed = true}, std::nullopt},
        OutcomeCase{"ClickAt", "click 80,200", PressOutcome{.clickAt = Point{80, 200}},
                    std::nullopt},
        OutcomeCase{"ClickAtNegative", "click -5, 7", PressOutcome{.clickAt = Point{-5, 7}},
                    std::nullopt},
        OutcomeCase{"ReadBack", "value=aGVsbG8=", std::nullopt,
                    WriteOutcome{.readBack = "hello"}},
        OutcomeCase{"ReadBackEmpty", "value=", std::nullopt, WriteOutcome{.readBack = ""}},
        OutcomeCase{"Unreadable", "unreadable", std::nullopt, WriteOutcome{}},
        OutcomeCase{"PressedTwice", "pressed\r\npressed", std::nullopt, std::nullopt},
        OutcomeCase{"PressedCase", "Pressed", std::nullopt, std::nullopt},
        OutcomeCase{"ClickWithoutPoint", "click ", std::nullopt, std::nullopt},
        OutcomeCase{"ClickBadPoint", "click 1,2,3", std::nullopt, std::nullopt},
        OutcomeCase{"BarePoint", "1,2", std::nullopt, std::nullopt},
        OutcomeCase{"OldSetWord", "set", std::nullopt, std::nullopt},
        OutcomeCase{"ReadBackNotBase64", "value=hello", std::nullopt, std::nullopt},
        OutcomeCase{"ReadBackCutShort", "value=aGVsbG8", std::nullopt, std::nullopt},
        OutcomeCase{"ReadBackThenNoise", "value=aGVsbG8=\nWARNING: x", std::nullopt,
                    std::nullopt},
        OutcomeCase{"NoiseThenReadBack", "WARNING: x\nvalue=aGVsbG8=", std::nullopt,
                    std::nullopt},
        OutcomeCase{"Empty", "", std::nullopt, std::nullopt}),
    [](const auto& info) { return info.param.name; });

using scripts::dump;
using scripts::elementAction;
using scripts::windowList;

TEST(FileScripts, TokensExitCodesAndCleaning) {
  const std::string_view a = elementAction();
  for (std::string_view frag :
       {"Fail 'ERR_NOPROC' 3", "Fail 'ERR_CHANGED element gone' 4",
        "Fail \"ERR_CHANGED role=$role\" 4", "Fail \"ERR_CHANGED name=$name\" 4",
        "Fail 'ERR_NOACTION no value pattern' 5", "Fail \"ERR_BADACTION press=$how\" 6",
        "Fail 'ERR_BADACTION' 6", "Fail \"ERR_ACTIONFAILED $($_.Exception.Message)\" 7",
        "Fail 'ERR_NORECT element has no rectangle' 8",
        // A failed write fails like a failed press; a rectangle that can no
        // longer be read is a changed element, never a point at 0,0.
        "try{$p.SetValue($value)}catch{Fail \"ERR_ACTIONFAILED $($_.Exception.Message)\" 7}",
        "if($null -eq $r){Fail 'ERR_CHANGED element gone' 4}",
        "$name=Clean $c.Name;", "[Console]::Error.Write($t);exit $code"}) {
    EXPECT_NE(a.find(frag), std::string::npos) << frag;
  }
  // The outcome lines and operation words are those of lines.h.
  for (const std::string& frag :
       {cat("$action -ceq '", lines::kOpPress, "'"), cat("$action -ceq '", lines::kOpSetValue, "'"),
        cat("$action -ceq '", lines::kOpLocate, "'"), cat("'", lines::kPressed, "';exit 0"),
        cat("Centre '", lines::kClickAt, "'"), cat("'", lines::kUnreadable, "'"),
        cat("'", lines::kReadBack, "'+[Convert]::ToBase64String(")}) {
    EXPECT_NE(a.find(frag), std::string::npos) << frag;
  }
  // A password box's value is never read, in a dump or after a write.
  EXPECT_NE(a.find("if(-not $c.IsPassword){"), std::string::npos);
  EXPECT_NE(dump().find("if (!IsTrue(Read(e, AutomationElement.IsPasswordProperty))) {"),
            std::string::npos);
  EXPECT_NE(dump().find("[Console]::Error.Write('ERR_NOWIN');exit 3"), std::string::npos);
  EXPECT_NE(windowList().find("$(Clean $c.Name)"), std::string::npos);
  for (std::string_view s : {windowList(), elementAction()}) {
    EXPECT_NE(s.find("-replace '[|\\r\\n\\t]',' '"), std::string::npos);
    EXPECT_NE(s.find("if($r.IsEmpty){return '0|0|0|0'}"), std::string::npos);
  }
  // The compiled dump cleans and measures the same way (the real-shell
  // stage runs both on the shared cases).
  EXPECT_NE(dump().find("if (c == '|' || c == '\\r' || c == '\\n' || c == '\\t') b[i] = ' ';"),
            std::string::npos);
  EXPECT_NE(dump().find("if (r.IsEmpty) return none;"), std::string::npos);
  EXPECT_NE(dump().find(cat("int m = ", kMaxTextUnits, ";")), std::string::npos);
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
                 {.depth = 0, .path = "2", .role = "Window", .name = "记事本", .x = -8,
                  .w = 1040, .h = 800, .windowId = 1313638}},
        RowWrite{"Element",
                 {.depth = 3, .path = "1.2.1", .role = "Edit", .name = "n", .value = "v",
                  .desc = "d", .rect = {1, 2, 3, 4}, .enabled = false},
                 {.depth = 3, .path = "1.2.1", .role = "Edit", .name = "n", .desc = "d",
                  .value = "v", .x = 1, .y = 2, .w = 3, .h = 4, .enabled = false}},
        RowWrite{"NoRectangle", {.depth = 1, .path = "1", .role = "Text"},
                 {.depth = 1, .path = "1", .role = "Text"}}),
    [](const auto& info) { return info.param.name; });

TEST(ParseLocate, ReadsTheWrittenPoint) {
  for (auto [x, y] : {std::pair<int64_t, int64_t>{512, 384}, {-5, 0}, {INT64_MIN, INT64_MAX}}) {
    EXPECT_EQ(parseLocate(lines::writePoint(x, y)), (Point{x, y}));
    EXPECT_EQ(parsePress(lines::writeClickAt(x, y)), (PressOutcome{.clickAt = Point{x, y}}));
  }
  EXPECT_EQ(parsePress(lines::kPressed), (PressOutcome{.pressed = true}));
}

// A read-back arrives whole whatever it holds: line breaks, blanks at
// either end (which the runner trims off the output), separators, and
// every byte value.
TEST(ParseWrite, ReadsTheWrittenValueWhole) {
  std::string bytes;
  for (int b = 1; b < 256; ++b) bytes += static_cast<char>(b);
  for (const std::string& v : {std::string(""), std::string(" two\r\nlines \n"),
                               std::string("a|b\tc"), std::string("中文 😀"), bytes}) {
    EXPECT_EQ(parseWrite(lines::writeReadBack(v)), (WriteOutcome{.readBack = v})) << v;
  }
  EXPECT_EQ(parseWrite(lines::kUnreadable), WriteOutcome{});
}

}  // namespace
}  // namespace oxel::computer
