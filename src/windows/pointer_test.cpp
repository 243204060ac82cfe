#include "windows/pointer.h"

#include <gtest/gtest.h>

#include "computer/desktop_rules.h"
#include "base/format.h"
#include "windows/lines.h"
#include "windows/pstext.h"

namespace oxel::computer::scripts {
namespace {


// The integrity guard of a pointer script (after the DPI switch).
std::string guardOf(const std::string& script) {
  const size_t at = script.find("try{$oxelIl=");
  const size_t end = script.find("exit 10};", at);
  if (at == std::string::npos || end == std::string::npos) return "";
  return script.substr(at, end + 9 - at);
}

// What follows the class declaration of a pointer script: the DPI switch,
// the integrity guard, then the fragments on one line, then the
// acknowledgement (required).
std::string fragments(const std::string& script) {
  const std::string ack = cat("'", lines::kActed, "'");
  const std::string dpi =
      "try{if(-not [OxelU]::SetProcessDpiAwarenessContext([IntPtr](-4)))"
      "{[void][OxelU]::SetProcessDPIAware()}}"
      "catch{[void][OxelU]::SetProcessDPIAware()};";
  const size_t at = script.find("'@;\n");
  EXPECT_NE(at, std::string::npos);
  std::string rest = script.substr(at + 4);
  EXPECT_EQ(rest.rfind(dpi, 0), 0u) << rest;
  EXPECT_TRUE(rest.ends_with(ack)) << rest;
  rest = rest.substr(dpi.size(), rest.size() - dpi.size() - ack.size());
  const std::string guard = guardOf(script);
  EXPECT_FALSE(guard.empty());
  EXPECT_EQ(rest.rfind(guard, 0), 0u) << rest;
  return rest.substr(guard.size());
}

std::string ev(int flag) {
  return cat("[OxelU]::mouse_event(", flag, ",0,0,0,[UIntPtr]::Zero);");
}

// Before anything is sent: the windows the input lands on, checked for
// an elevated process.
TEST(PointerScripts, GuardTheWindowsTheInputLandsOn) {
  EXPECT_EQ(guardOf(click(100, -200, buttonFlags(Button::kLeft), 1)),
            inputGuard("[OxelU]::Above([OxelU]::AtPoint(100,-200))"));
  EXPECT_EQ(guardOf(drag(1, 2, 3, 4)),
            inputGuard("[OxelU]::Above([OxelU]::AtPoint(1,2)) -or "
                       "[OxelU]::Above([OxelU]::AtPoint(3,4))"));
  EXPECT_EQ(guardOf(scroll(5, 6, true, 120)), inputGuard("[OxelU]::Above([OxelU]::AtPoint(5,6))"));
  EXPECT_EQ(guardOf(scroll(0, 0, false, 120)), inputGuard("[OxelU]::Above([OxelU]::AtCursor())"));
}

TEST(PointerScripts, DoubleLeftClick) {
  EXPECT_EQ(fragments(click(100, 200, buttonFlags(Button::kLeft), 2)),
            "[OxelU]::SetCursorPos(100,200);Start-Sleep -Milliseconds 60;" + ev(2) +
                ev(4) + "Start-Sleep -Milliseconds 60;" + ev(2) + ev(4) +
                "Start-Sleep -Milliseconds 60;");
}

struct ClickCase {
  Button button;
  int64_t clicks;
  int down, up, pairs;
};

void PrintTo(const ClickCase& c, std::ostream* os) {
  *os << "[" << buttonName(c.button) << "] x" << c.clicks;
}

class ClickTable : public testing::TestWithParam<ClickCase> {};

TEST_P(ClickTable, ButtonsAndCounts) {
  const ClickCase& c = GetParam();
  std::string want = "[OxelU]::SetCursorPos(-5,7);Start-Sleep -Milliseconds 60;";
  for (int i = 0; i < c.pairs; ++i) want += ev(c.down) + ev(c.up) + "Start-Sleep -Milliseconds 60;";
  EXPECT_EQ(fragments(click(-5, 7, buttonFlags(c.button), c.clicks)), want);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ClickTable,
    testing::Values(ClickCase{Button::kLeft, 1, 2, 4, 1}, ClickCase{Button::kLeft, 0, 2, 4, 1},
                    ClickCase{Button::kRight, -3, 8, 16, 1},
                    ClickCase{Button::kMiddle, 3, 32, 64, 3},
                    ClickCase{Button::kLeft, INT64_MIN, 2, 4, 1}));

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

}  // namespace
}  // namespace oxel::computer::scripts
