#include "computer/desktop_rules.h"

#include <gtest/gtest.h>

#include "computer/desktop_rules_cases.h"

namespace oxel::computer {
namespace {

TEST(CleanText, BlanksSeparatorsAndKeepsNinetyUtf16Units) {
  for (const cases::Clean& c : cases::cleanCases()) {
    EXPECT_EQ(cleanText(c.in), c.want) << c.in;
  }
}

TEST(DumpLimits, DepthDefaultsAndCapsRowsFixed) {
  const std::pair<int64_t, int64_t> rows[] = {
      {-5, 10}, {0, 10}, {1, 1}, {7, 7}, {15, 15}, {16, 15}, {1000, 15},
  };
  for (const auto& [in, want] : rows) {
    EXPECT_EQ(dumpLimits(in), (DumpLimits{.maxDepth = want, .maxRows = 300})) << in;
  }
}

TEST(CentreOf, RoundsHalvesToEven) {
  struct Row {
    int64_t start, length, want;
  };
  const Row rows[] = {
      {10, 4, 12},   {10, 5, 12},  // 12.5
      {11, 5, 14},                 // 13.5
      {0, 1, 0},     {1, 1, 2},    // 0.5, 1.5
      {0, 0, 0},     {-3, 2, -2},
      {-3, 1, -2},                 // -2.5
      {-4, 1, -4},                 // -3.5
      {100, 800, 500},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(centreOf(r.start, r.length), r.want) << r.start << "+" << r.length;
  }
  EXPECT_EQ(centreOf(10, 11, 5, 5), (Point{12, 14}));
}

TEST(SameName, IgnoresAsciiCaseOnly) {
  EXPECT_TRUE(sameName("Gedit", "gEDIT"));
  EXPECT_TRUE(sameName("", ""));
  EXPECT_FALSE(sameName("gedit", "gedit2"));
  EXPECT_FALSE(sameName("保存", "另存"));
}

TEST(PressOrder, IsTheArgumentTheScriptsTake) {
  EXPECT_EQ(pressOrderArg(), "Invoke,Toggle,Select,Expand");
}

// The refusals a tool makes before it touches the desktop.
TEST(InputArguments, NamesLimitsAndTexts) {
  EXPECT_EQ(buttonNamed(""), Button::kLeft);
  EXPECT_EQ(buttonNamed("right"), Button::kRight);
  EXPECT_EQ(buttonNamed("middle"), Button::kMiddle);
  ASSERT_FALSE(buttonNamed("Left"));
  EXPECT_EQ(buttonNamed("Left").error().message(), "未知按键 \"Left\"（left/middle/right）");
  EXPECT_EQ(directionNamed(""), ScrollDirection::kDown);
  EXPECT_EQ(directionNamed("up"), ScrollDirection::kUp);
  EXPECT_FALSE(directionNamed("left"));
  EXPECT_TRUE(checkClicks(kMaxClicks));
  EXPECT_EQ(checkClicks(kMaxClicks + 1).error().message(), "连击次数 101 超出上限 100");
  EXPECT_TRUE(checkNotches(kMaxNotches));
  EXPECT_EQ(checkNotches(kMaxNotches + 1).error().message(), "滚动行数 101 超出上限 100");
  EXPECT_TRUE(checkText("ok 中文"));
  EXPECT_FALSE(checkText(std::string("a\0b", 3)));
}

TEST(SharedErrors, CarryKinds) {
  EXPECT_TRUE(errNoWindow(7).is(ErrorKind::kNotFound));
  EXPECT_EQ(errProcessGone(7).message(), "进程 7 已退出");
  const Error changed = errElementChanged("role=Edit");
  EXPECT_TRUE(changed.is(ErrorKind::kChanged));
  EXPECT_EQ(changed.message(), "界面已变化：元素签名不符（role=Edit）");
}

}  // namespace
}  // namespace oxel::computer
