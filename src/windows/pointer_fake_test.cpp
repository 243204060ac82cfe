// Click, Drag and Scroll against the fake interpreter.
#include <gtest/gtest.h>

#include "windows/fakedesktop_test.h"

namespace oxel::computer {
namespace {

using namespace fakedesktop;

TEST_F(FakeDesktop, ClickMovesPausesAndClicks) {
  ASSERT_TRUE(p_.Click(ctx_, -100, 200, "right", 2).has_value());
  EXPECT_EQ(log(), (Log{{"run", "pointer"}, {"move", "-100", "200"}, {"sleep", "60"},
                        {"button", "8"}, {"button", "16"}, {"sleep", "60"},
                        {"button", "8"}, {"button", "16"}, {"sleep", "60"}}));
}

class PointerRefused : public Refused {};

TEST_P(PointerRefused, WithoutRunningAnything) { expectRefused(); }

INSTANTIATE_TEST_SUITE_P(
    Windows, PointerRefused,
    testing::Values(
        RefusedCase{"UnknownButton", [](platform& p, const Context& c) { return p.Click(c, 1, 1, "Left", 1); },
                    "未知按键 \"Left\"（left/middle/right）"},
        RefusedCase{"TooManyClicks", [](platform& p, const Context& c) { return p.Click(c, 1, 1, "left", 101); },
                    "连击次数 101 超出上限 100"},
        RefusedCase{"MaxClicks", [](platform& p, const Context& c) { return p.Click(c, 1, 1, "", INT64_MAX); },
                    "连击次数 9223372036854775807 超出上限 100"},
        RefusedCase{"ScrollCase", [](platform& p, const Context& c) { return p.Scroll(c, 0, 0, false, "Down", 1); },
                    "未知滚动方向 \"Down\"（up/down）"},
        RefusedCase{"ScrollLeft", [](platform& p, const Context& c) { return p.Scroll(c, 0, 0, false, "left", 1); },
                    "未知滚动方向 \"left\"（up/down）"}),
    [](const auto& info) { return info.param.name; });

TEST_F(FakeDesktop, ClickCountsBelowOneMeanOne) {
  ASSERT_TRUE(p_.Click(ctx_, 1, 1, "", INT64_MIN).has_value());
  EXPECT_EQ(logged("button"), (std::vector<std::string>{"2", "4"}));
}

TEST_F(FakeDesktop, DragMakesTwentyFiveSteps) {
  ASSERT_TRUE(p_.Drag(ctx_, 0, 0, 100, -50).has_value());
  Log l = log();
  ASSERT_EQ(l.size(), 1u + 2 + 1 + 25 * 2 + 1);
  EXPECT_EQ(l[1], (std::vector<std::string>{"move", "0", "0"}));
  EXPECT_EQ(l[2], (std::vector<std::string>{"sleep", "80"}));
  EXPECT_EQ(l[3], (std::vector<std::string>{"button", "2"}));
  EXPECT_EQ(l[4], (std::vector<std::string>{"move", "4", "-2"}));
  EXPECT_EQ(l[l.size() - 3], (std::vector<std::string>{"move", "100", "-50"}));
  EXPECT_EQ(l.back(), (std::vector<std::string>{"button", "4"}));
}

TEST_F(FakeDesktop, ScrollSendsOneWheelEvent) {
  ASSERT_TRUE(p_.Scroll(ctx_, 5, 6, true, "down", 3).has_value());
  ASSERT_TRUE(p_.Scroll(ctx_, 5, 6, false, "up", -2).has_value());
  ASSERT_TRUE(p_.Scroll(ctx_, 0, 0, false, "down", INT64_MAX).has_value());
  EXPECT_EQ(logged("wheel"), (std::vector<std::string>{"-360", "120", "120"}));
  EXPECT_EQ(logged("move").size(), 1u);
}

}  // namespace
}  // namespace oxel::computer
