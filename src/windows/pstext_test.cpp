#include "windows/pstext.h"

#include <gtest/gtest.h>

#include "windows/apps.h"
#include "windows/displays.h"
#include "windows/elements.h"
#include "windows/keyboard.h"
#include "windows/pointer.h"
#include "base/format.h"

namespace oxel::computer::scripts {
namespace {

struct FillCase {
  std::string name, text, want;
};

void PrintTo(const FillCase& c, std::ostream* os) { *os << c.name; }

class FillTable : public testing::TestWithParam<FillCase> {};

TEST_P(FillTable, SplicesNamedValuesInOnePass) {
  EXPECT_EQ(fill(GetParam().text, {{"a", "1"}, {"b", "{{a}}"}, {"long", "x"}}),
            GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FillTable,
    testing::Values(FillCase{"Plain", "no slots", "no slots"},
                    FillCase{"One", "x={{a}};", "x=1;"},
                    FillCase{"Adjacent", "{{a}}{{a}}{{long}}", "11x"},
                    FillCase{"ValueNotSearchedAgain", "{{b}}", "{{a}}"},
                    FillCase{"UnknownStays", "{{c}}{{a}}", "{{c}}1"},
                    FillCase{"Unclosed", "{{a", "{{a"},
                    FillCase{"NotAName", "{{ a}}{{a-b}}", "{{ a}}{{a-b}}"},
                    FillCase{"ScriptBraces", "if(x){{{a}}}", "if(x){1}"},
                    FillCase{"ClosingBracesOnly", "}}catch{}}", "}}catch{}}"},
                    FillCase{"Empty", "", ""}),
    [](const auto& info) { return info.param.name; });

TEST(Texts, DpiSwitchNamesTheClassEverywhere) {
  EXPECT_EQ(dpiAware("OxelU"),
            "try{if(-not [OxelU]::SetProcessDpiAwarenessContext([IntPtr](-4)))"
            "{[void][OxelU]::SetProcessDPIAware()}}"
            "catch{[void][OxelU]::SetProcessDPIAware()};");
}


// Every generated script: UTF-8 output, then stop at the first error, first
// (after the parameter line of a script file); the DPI switch wherever
// coordinates are read or used.
struct ScriptCase {
  std::string name, text;
  bool file, coords;
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

class EveryScript : public testing::TestWithParam<ScriptCase> {};

TEST_P(EveryScript, SetsUtf8AndDpiAwareness) {
  const ScriptCase& c = GetParam();
  std::string_view body = c.text;
  if (c.file) {
    ASSERT_TRUE(body.starts_with("param(")) << body;
    body.remove_prefix(body.find('\n') + 1);
    for (unsigned char ch : c.text) ASSERT_LT(ch, 0x80) << "script files stay ASCII";
  }
  EXPECT_TRUE(body.starts_with(cat(kUtf8Output, kStopOnError))) << c.text;
  const bool dpi = c.text.find("SetProcessDpiAwarenessContext([IntPtr](-4))") != std::string::npos;
  EXPECT_EQ(dpi, c.coords);
  if (dpi) {
    EXPECT_NE(c.text.find("SetProcessDPIAware()"), std::string::npos);
    // One class per script holds the switch: it lives in the class already
    // declared, never in one of its own.
    const std::string_view member = "extern bool SetProcessDpiAwarenessContext(";
    size_t classes = 0;
    for (size_t at = c.text.find(member); at != std::string::npos;
         at = c.text.find(member, at + 1)) {
      ++classes;
    }
    EXPECT_EQ(classes, 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, EveryScript,
    testing::Values(
        ScriptCase{"Click", click(1, 2, buttonFlags(Button::kLeft), 1), false, true},
        ScriptCase{"Drag", drag(1, 2, 3, 4), false, true},
        ScriptCase{"Scroll", scroll(1, 2, false, 120), false, true},
        ScriptCase{"SendKeys", sendKeys("x"), false, false},
        ScriptCase{"Type", typeText("p"), false, false},
        ScriptCase{"Displays", displays(), false, true},
        ScriptCase{"Capture", screenCapture(std::nullopt, "p", {}), false, true},
        ScriptCase{"Apps", apps(), false, false},
        ScriptCase{"ClipGet", clipboardGet(), false, false},
        ScriptCase{"ClipSet", clipboardSet("x"), false, false},
        ScriptCase{"ClipClear", clipboardSet(""), false, false},
        ScriptCase{"WindowCapture", std::string(windowCapture()), true, true},
        ScriptCase{"Activate", std::string(activate()), true, false},
        ScriptCase{"WindowList", std::string(windowList()), true, true},
        ScriptCase{"Dump", std::string(dump()), true, true},
        ScriptCase{"ElementAction", std::string(elementAction()), true, true},
        ScriptCase{"ElementActionValueFile", std::string(elementActionValueFile()), true, true}),
    [](const auto& info) { return info.param.name; });

TEST(FileScripts, ParameterLinesAndFreeTextGuards) {
  auto first = [](std::string_view s) { return std::string(s.substr(0, s.find('\n'))); };
  EXPECT_EQ(first(windowCapture()), "param($hwnd,$outFile,$maxB64,$maxEdge)");
  EXPECT_EQ(first(activate()), "param($name)");
  EXPECT_EQ(first(windowList()), "param($targPid)");
  EXPECT_EQ(first(dump()), "param($targPid,$maxDepth,$maxRows)");
  EXPECT_EQ(first(elementAction()),
            "param($targPid,$path,$wantRole,$wantTitle,$action,$pressOrder,$value)");
  EXPECT_NE(activate().find("$name=$name.Substring(1);"), std::string::npos);
  EXPECT_NE(elementAction().find("$wantTitle=$wantTitle.Substring(1);$value=$value.Substring(1);"),
            std::string::npos);
  EXPECT_EQ(freeTextArg("-5"), "=-5");
  EXPECT_EQ(freeTextArg(""), "=");
}

TEST_P(EveryScript, KeepsNoPlaceholderAndNoCarriageReturn) {
  const std::string& t = GetParam().text;
  EXPECT_EQ(t.find("{{"), std::string::npos) << t;
  EXPECT_EQ(t.find('\r'), std::string::npos);
}

}  // namespace
}  // namespace oxel::computer::scripts
