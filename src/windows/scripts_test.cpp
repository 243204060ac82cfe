#include "windows/scripts.h"

#include <gtest/gtest.h>

#include "windows/runner.h"
#include "base/format.h"

namespace oxel::computer::scripts {
namespace {

// What follows the class declaration of a pointer script: the DPI switch,
// then the fragments on one line.
std::string fragments(const std::string& script) {
  const std::string dpi =
      "try{if(-not [OxelU]::SetProcessDpiAwarenessContext([IntPtr](-4)))"
      "{[void][OxelU]::SetProcessDPIAware()}}"
      "catch{[void][OxelU]::SetProcessDPIAware()};";
  const size_t at = script.find("'@;\n");
  EXPECT_NE(at, std::string::npos);
  std::string rest = script.substr(at + 4);
  EXPECT_EQ(rest.rfind(dpi, 0), 0u) << rest;
  return rest.substr(dpi.size());
}

std::string ev(int flag) {
  return cat("[OxelU]::mouse_event(", flag, ",0,0,0,[UIntPtr]::Zero);");
}

TEST(PointerScripts, DoubleLeftClick) {
  EXPECT_EQ(fragments(click(100, 200, *buttonFlags("left"), 2)),
            "[OxelU]::SetCursorPos(100,200);Start-Sleep -Milliseconds 60;" + ev(2) +
                ev(4) + "Start-Sleep -Milliseconds 60;" + ev(2) + ev(4) +
                "Start-Sleep -Milliseconds 60;");
}

struct ClickCase {
  std::string button;
  int64_t clicks;
  int down, up, pairs;
};

void PrintTo(const ClickCase& c, std::ostream* os) {
  *os << "[" << c.button << "] x" << c.clicks;
}

class ClickTable : public testing::TestWithParam<ClickCase> {};

TEST_P(ClickTable, ButtonsAndCounts) {
  const ClickCase& c = GetParam();
  auto flags = buttonFlags(c.button);
  ASSERT_TRUE(flags.has_value());
  std::string want = "[OxelU]::SetCursorPos(-5,7);Start-Sleep -Milliseconds 60;";
  for (int i = 0; i < c.pairs; ++i) want += ev(c.down) + ev(c.up) + "Start-Sleep -Milliseconds 60;";
  EXPECT_EQ(fragments(click(-5, 7, *flags, c.clicks)), want);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ClickTable,
    testing::Values(ClickCase{"", 1, 2, 4, 1}, ClickCase{"left", 0, 2, 4, 1},
                    ClickCase{"right", -3, 8, 16, 1}, ClickCase{"middle", 3, 32, 64, 3},
                    ClickCase{"left", INT64_MIN, 2, 4, 1}));

TEST(PointerScripts, UnknownButtonsHaveNoFlags) {
  for (std::string_view b : {"Left", "LEFT", "x1", " left"}) {
    EXPECT_FALSE(buttonFlags(b).has_value()) << b;
  }
}

// The x coordinates of the 25 drag steps.
std::vector<int64_t> stepXs(const std::string& script) {
  std::vector<int64_t> xs;
  const std::string frag = fragments(script);
  const std::string_view move = "[OxelU]::SetCursorPos(";
  for (size_t at = frag.find(move); at != std::string::npos; at = frag.find(move, at + 1)) {
    const size_t start = at + move.size();
    xs.push_back(std::stoll(frag.substr(start, frag.find(',', start) - start)));
  }
  return xs;
}

TEST(PointerScripts, DragTruncatesTowardZero) {
  auto down = stepXs(drag(10, 0, 0, 0));
  ASSERT_EQ(down.size(), 26u);  // the start and 25 steps
  EXPECT_EQ(std::vector<int64_t>(down.begin(), down.begin() + 9),
            (std::vector<int64_t>{10, 10, 10, 9, 9, 8, 8, 8, 7}));
  EXPECT_EQ(down.back(), 0);
  auto up = stepXs(drag(0, 0, 10, 0));
  EXPECT_EQ(std::vector<int64_t>(up.begin(), up.begin() + 9),
            (std::vector<int64_t>{0, 0, 0, 1, 1, 2, 2, 2, 3}));
  EXPECT_EQ(up.back(), 10);
}

TEST(PointerScripts, DragShape) {
  const std::string f = fragments(drag(3, 4, 3, 4));
  const std::string step = "[OxelU]::SetCursorPos(3,4);Start-Sleep -Milliseconds 12;";
  std::string want = "[OxelU]::SetCursorPos(3,4);Start-Sleep -Milliseconds 80;" + ev(2);
  for (int i = 0; i < 25; ++i) want += step;
  want += ev(4);
  EXPECT_EQ(f, want);
}

TEST(PointerScripts, DragExtremesWrapWithoutUndefinedBehaviour) {
  auto xs = stepXs(drag(INT64_MIN, 0, INT64_MAX, 0));
  ASSERT_EQ(xs.size(), 26u);
  EXPECT_EQ(xs.front(), INT64_MIN);
  auto ys = stepXs(drag(INT64_MAX, INT64_MIN, INT64_MIN, INT64_MAX));
  EXPECT_EQ(ys.size(), 26u);
}

TEST(PointerScripts, Scroll) {
  EXPECT_EQ(fragments(scroll(5, -6, true, -360)),
            "[OxelU]::SetCursorPos(5,-6);[OxelU]::mouse_event(0x0800,0,0,-360,[UIntPtr]::Zero);");
  EXPECT_EQ(fragments(scroll(5, -6, false, 120)),
            "[OxelU]::mouse_event(0x0800,0,0,120,[UIntPtr]::Zero);");
}

TEST(PointerScripts, WheelUnitsWrapAtTheExtremes) {
  EXPECT_EQ(wheelUnits(false, 3), -360);
  EXPECT_EQ(wheelUnits(true, 1), 120);
  // 120 * (2^63 - 1) is -120 modulo 2^64; 120 * -2^63 is 0.
  EXPECT_EQ(wheelUnits(true, INT64_MAX), -120);
  EXPECT_EQ(wheelUnits(false, INT64_MAX), 120);
  EXPECT_EQ(wheelUnits(true, INT64_MIN), 0);
}

struct EscCase {
  std::string in, out;
};

void PrintTo(const EscCase& c, std::ostream* os) { *os << c.in; }

class SendKeysEscTable : public testing::TestWithParam<EscCase> {};

TEST_P(SendKeysEscTable, Brackets) { EXPECT_EQ(sendKeysEsc(GetParam().in), GetParam().out); }

INSTANTIATE_TEST_SUITE_P(
    Scripts, SendKeysEscTable,
    testing::Values(EscCase{"a+b", "a{+}b"}, EscCase{"{x}", "{{}x{}}"},
                    EscCase{"50% (net) ~ {a+b}", "50{%} {(}net{)} {~} {{}a{+}b{}}"},
                    EscCase{"^", "{^}"}, EscCase{"[中文]\t\r\n", "[中文]\t\r\n"},
                    EscCase{"it's", "it's"}, EscCase{"", ""},
                    EscCase{"a\xff" "b", "a\xef\xbf\xbd" "b"}));

TEST(KeyTable, NamesAndFunctionKeys) {
  EXPECT_EQ(keyCode("enter"), "{ENTER}");
  EXPECT_EQ(keyCode("return"), "{ENTER}");
  EXPECT_EQ(keyCode("space"), " ");
  EXPECT_EQ(keyCode("pagedown"), "{PGDN}");
  for (int i = 1; i <= 12; ++i) {
    EXPECT_EQ(keyCode(cat("f", i)), cat("{F", i, "}"));
  }
  for (std::string_view none : {"f13", "f0", "insert", "win", "Enter", "numpad1", ""}) {
    EXPECT_FALSE(keyCode(none).has_value()) << none;
  }
}

TEST(KeyboardScripts, SendKeysQuotesTheLiteral) {
  EXPECT_EQ(sendKeys("it's"),
            cat(kUtf8Output, kStopOnError,
                "Add-Type -AssemblyName System.Windows.Forms;"
                "[System.Windows.Forms.SendKeys]::SendWait('it''s');"));
}

TEST(DisplayScripts, CaptureRectangleAndPath) {
  const std::string s = screenCapture(Rect{-1920, 0, 1920, 1080}, "/tmp/o'x.png");
  EXPECT_NE(s.find("Add-Type -AssemblyName 'System.Windows.Forms','System.Drawing';\n"
                   "$b=New-Object System.Drawing.Rectangle(-1920,0,1920,1080);\n"
                   "$bmp=New-Object System.Drawing.Bitmap($b.Width,$b.Height);\n"),
            std::string::npos)
      << s;
  EXPECT_TRUE(s.ends_with("\n$bmp.Save('/tmp/o''x.png',[System.Drawing.Imaging.ImageFormat]::Png);"));
  EXPECT_NE(screenCapture(std::nullopt, "p").find(
                "\n$b=[System.Windows.Forms.SystemInformation]::VirtualScreen;\n"),
            std::string::npos);
}

TEST(KeyboardScripts, TypingReadsTheTextFileAsUtf8) {
  const std::string s = typeText("/tmp/o'x.txt");
  EXPECT_TRUE(s.starts_with(cat(kUtf8Output, kStopOnError, "Add-Type -TypeDefinition @'\n"))) << s;
  EXPECT_TRUE(s.ends_with(
      "'@;\n$t=[System.IO.File]::ReadAllText('/tmp/o''x.txt',"
      "(New-Object System.Text.UTF8Encoding($false,$true)));[OxelKb]::Type($t)"))
      << s;
  // Unicode key events; line breaks and tabs as their keys.
  for (std::string_view frag : {"Add(b, 0, c, 4); Add(b, 0, c, 6);", "Add(b, 0x0D, 0, 0);",
                                "Add(b, 0x09, 0, 0);", "Marshal.SizeOf(typeof(INPUT))"}) {
    EXPECT_NE(s.find(frag), std::string::npos) << frag;
  }
}

TEST(ClipboardScripts, Texts) {
  EXPECT_EQ(clipboardGet(), cat(kUtf8Output, kStopOnError, "Get-Clipboard"));
  EXPECT_EQ(clipboardSet("a'b\u2019"),
            cat(kUtf8Output, kStopOnError, "Set-Clipboard -Value 'a''b\u2019\u2019'"));
  // Windows PowerShell 5.1 refuses an empty -Value: an empty text clears.
  EXPECT_EQ(clipboardSet(""), cat(kUtf8Output, kStopOnError,
                                  "Add-Type -AssemblyName System.Windows.Forms;"
                                  "[System.Windows.Forms.Clipboard]::Clear()"));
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
    // One class per script: the switch lives in the class already declared.
    size_t classes = 0;
    for (size_t at = c.text.find("Add-Type -TypeDefinition"); at != std::string::npos;
         at = c.text.find("Add-Type -TypeDefinition", at + 1)) {
      ++classes;
    }
    EXPECT_EQ(classes, 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, EveryScript,
    testing::Values(
        ScriptCase{"Click", click(1, 2, *buttonFlags(""), 1), false, true},
        ScriptCase{"Drag", drag(1, 2, 3, 4), false, true},
        ScriptCase{"Scroll", scroll(1, 2, false, 120), false, true},
        ScriptCase{"SendKeys", sendKeys("x"), false, false},
        ScriptCase{"Type", typeText("p"), false, false},
        ScriptCase{"Displays", displays(), false, true},
        ScriptCase{"Capture", screenCapture(std::nullopt, "p"), false, true},
        ScriptCase{"Apps", apps(), false, false},
        ScriptCase{"ClipGet", clipboardGet(), false, false},
        ScriptCase{"ClipSet", clipboardSet("x"), false, false},
        ScriptCase{"ClipClear", clipboardSet(""), false, false},
        ScriptCase{"WindowCapture", std::string(windowCapture()), true, true},
        ScriptCase{"Activate", std::string(activate()), true, false},
        ScriptCase{"WindowList", std::string(windowList()), true, true},
        ScriptCase{"Dump", std::string(dump()), true, true},
        ScriptCase{"ElementAction", std::string(elementAction()), true, true}),
    [](const auto& info) { return info.param.name; });

TEST(FileScripts, ParameterLinesAndFreeTextGuards) {
  auto first = [](std::string_view s) { return std::string(s.substr(0, s.find('\n'))); };
  EXPECT_EQ(first(windowCapture()), "param($hwnd,$outFile)");
  EXPECT_EQ(first(activate()), "param($name)");
  EXPECT_EQ(first(windowList()), "param($targPid)");
  EXPECT_EQ(first(dump()), "param($targPid,$maxDepth,$maxElems)");
  EXPECT_EQ(first(elementAction()),
            "param($targPid,$path,$wantRole,$wantTitle,$action,$value)");
  EXPECT_NE(activate().find("$name=$name.Substring(1);"), std::string::npos);
  EXPECT_NE(elementAction().find("$wantTitle=$wantTitle.Substring(1);$value=$value.Substring(1);"),
            std::string::npos);
  EXPECT_EQ(freeTextArg("-5"), "=-5");
  EXPECT_EQ(freeTextArg(""), "=");
}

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

}  // namespace
}  // namespace oxel::computer::scripts
