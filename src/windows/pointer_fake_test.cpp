// click, drag and scroll against the fake interpreter.
#include <gtest/gtest.h>

#include "computer/desktop_rules.h"
#include "windows/fakedesktop_test.h"

namespace oxel::computer {
namespace {

using namespace fakedesktop;

TEST_F(FakeDesktop, ClickMovesPausesAndClicks) {
  ASSERT_TRUE(p_.click(ctx_, {-100, 200}, Button::kRight, 2).has_value());
  EXPECT_EQ(log(), (Log{{"run", "pointer"}, {"move", "-100", "200"}, {"sleep", "60"},
                        {"button", "8"}, {"button", "16"}, {"sleep", "60"},
                        {"button", "8"}, {"button", "16"}, {"sleep", "60"}}));
}

TEST_F(FakeDesktop, ClickAtTheLimitRunsOneScript) {
  ASSERT_TRUE(p_.click(ctx_, {1, 1}, Button::kMiddle, kMaxClicks).has_value());
  EXPECT_EQ(logged("run"), std::vector<std::string>{"pointer"});
  EXPECT_EQ(logged("button").size(), static_cast<size_t>(2 * kMaxClicks));
  EXPECT_EQ(logged("button").front(), "32");
}

TEST_F(FakeDesktop, DragMakesTwentyFiveSteps) {
  ASSERT_TRUE(p_.drag(ctx_, {0, 0}, {100, -50}).has_value());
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
  ASSERT_TRUE(p_.scroll(ctx_, Point{5, 6}, ScrollDirection::kDown, 3).has_value());
  ASSERT_TRUE(p_.scroll(ctx_, std::nullopt, ScrollDirection::kUp, 1).has_value());
  ASSERT_TRUE(p_.scroll(ctx_, std::nullopt, ScrollDirection::kDown, kMaxNotches).has_value());
  EXPECT_EQ(logged("wheel"), (std::vector<std::string>{"-360", "120", "-12000"}));
  // Only the call with a point moves the pointer there first.
  EXPECT_EQ(log()[1], (std::vector<std::string>{"move", "5", "6"}));
  EXPECT_EQ(logged("move").size(), 1u);
}

}  // namespace
}  // namespace oxel::computer
