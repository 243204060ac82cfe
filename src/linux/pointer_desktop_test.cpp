// Click, Drag and Scroll on the live test desktop, checked by what a
// window of the test's own receives.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "desktop_app.h"
#include "linux/keys_probe_test.h"
#include "linux/linux_platform.h"

namespace oxel::computer {
namespace {

using desktoptest::eventually;
using x11::probe::Event;

class PointerTest : public testing::Test {
 protected:
  void SetUp() override {
    w_ = std::make_unique<x11::probe::Window>(500, 400, false);
    ASSERT_TRUE(eventually([&] { return w_->ready(); })) << "probe window never mapped";
    std::tie(ox_, oy_) = w_->origin();
  }

  // The buttons and screen positions of the presses and releases so far.
  std::vector<std::string> buttons() const {
    std::vector<std::string> out;
    for (const Event& e : w_->events()) {
      if (e.type != ButtonPress && e.type != ButtonRelease) continue;
      out.push_back(cat(e.type == ButtonPress ? "+" : "-", e.button, "@", e.xRoot - ox_, ",",
                        e.yRoot - oy_));
    }
    return out;
  }

  bool settled(size_t count) const {
    return eventually([&] { return buttons().size() >= count; });
  }

  linuxPlatform p_;
  Context ctx_ = Context::background();
  std::unique_ptr<x11::probe::Window> w_;
  int ox_ = 0, oy_ = 0;
};

TEST_F(PointerTest, ClicksAtThePointWithTheButtonAndCount) {
  struct Row {
    std::string button;
    int64_t clicks;
    int x, y;
    std::vector<std::string> expected;
  };
  const Row rows[] = {
      {"", 1, 10, 20, {"+1@10,20", "-1@10,20"}},
      {"left", 2, 30, 40, {"+1@30,40", "-1@30,40", "+1@30,40", "-1@30,40"}},
      {"middle", 1, 50, 60, {"+2@50,60", "-2@50,60"}},
      {"right", 3, 70, 80, {"+3@70,80", "-3@70,80", "+3@70,80", "-3@70,80", "+3@70,80", "-3@70,80"}},
      {"left", 0, 90, 100, {"+1@90,100", "-1@90,100"}},
      {"left", -7, 110, 120, {"+1@110,120", "-1@110,120"}},
  };
  for (const Row& r : rows) {
    w_->clear();
    ASSERT_TRUE(p_.Click(ctx_, ox_ + r.x, oy_ + r.y, r.button, r.clicks)) << r.button;
    EXPECT_TRUE(settled(r.expected.size()));
    EXPECT_EQ(buttons(), r.expected) << r.button << " x" << r.clicks;
    // The window saw the pointer arrive before the first press.
    const auto all = w_->events();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front().type, MotionNotify);
    EXPECT_EQ(all.front().xRoot - ox_, r.x);
    EXPECT_EQ(all.front().yRoot - oy_, r.y);
  }
}

TEST_F(PointerTest, RefusedCallsSendNothing) {
  struct Row {
    std::string name;
    std::function<Status()> call;
    std::string error;
  };
  const Row rows[] = {
      {"button case", [&] { return p_.Click(ctx_, ox_ + 5, oy_ + 5, "Left", 1); },
       "未知按键 \"Left\"（left/middle/right）"},
      {"button name", [&] { return p_.Click(ctx_, ox_ + 5, oy_ + 5, "back", 1); },
       "未知按键 \"back\"（left/middle/right）"},
      {"too many clicks", [&] { return p_.Click(ctx_, ox_ + 5, oy_ + 5, "left", 101); },
       "连击次数 101 超出上限 100"},
      {"scroll direction", [&] { return p_.Scroll(ctx_, ox_ + 5, oy_ + 5, true, "left", 1); },
       "未知滚动方向 \"left\"（up/down）"},
      {"scroll case", [&] { return p_.Scroll(ctx_, ox_ + 5, oy_ + 5, true, "Down", 1); },
       "未知滚动方向 \"Down\"（up/down）"},
      {"too many notches", [&] { return p_.Scroll(ctx_, ox_ + 5, oy_ + 5, true, "up", INT64_MAX); },
       "滚动行数 9223372036854775807 超出上限 100"},
  };
  for (const Row& r : rows) {
    auto st = r.call();
    ASSERT_FALSE(st) << r.name;
    EXPECT_EQ(st.error().message(), r.error) << r.name;
  }
  Context cancelled = ctx_.withCancel();
  cancelled.cancel();
  auto st = p_.Click(cancelled, ox_ + 5, oy_ + 5, "left", 1);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().is(ErrorKind::kCancelled));
  // Whatever the refused calls sent would arrive before this click.
  ASSERT_TRUE(p_.Click(ctx_, ox_ + 200, oy_ + 201, "right", 1));
  EXPECT_TRUE(settled(2));
  EXPECT_EQ(buttons(), (std::vector<std::string>{"+3@200,201", "-3@200,201"}));
}

TEST_F(PointerTest, DragPressesMovesThroughAndReleases) {
  ASSERT_TRUE(p_.Drag(ctx_, ox_ + 20, oy_ + 30, ox_ + 420, oy_ + 230));
  EXPECT_TRUE(settled(2));
  EXPECT_EQ(buttons(), (std::vector<std::string>{"+1@20,30", "-1@420,230"}));
  // Between press and release: motion with the button held, advancing
  // toward the end in several steps.
  std::vector<std::pair<int, int>> held;
  bool pressed = false;
  for (const Event& e : w_->events()) {
    if (e.type == ButtonPress) pressed = true;
    if (e.type == ButtonRelease) break;
    if (pressed && e.type == MotionNotify) {
      EXPECT_TRUE(e.state & Button1Mask);
      held.emplace_back(e.xRoot - ox_, e.yRoot - oy_);
    }
  }
  ASSERT_GE(held.size(), 10u);
  for (size_t i = 1; i < held.size(); ++i) {
    EXPECT_GT(held[i].first, held[i - 1].first);
    EXPECT_GT(held[i].second, held[i - 1].second);
  }
  EXPECT_EQ(held.back(), (std::pair<int, int>{420, 230}));
}

TEST_F(PointerTest, ScrollTurnsTheWheelByNotches) {
  struct Row {
    std::string direction;
    int64_t amount;
    bool hasPos;
    int x, y;  // where the wheel turns
    std::vector<std::string> expected;
  };
  const Row rows[] = {
      {"up", 3, true, 40, 50, {"+4@40,50", "-4@40,50", "+4@40,50", "-4@40,50", "+4@40,50", "-4@40,50"}},
      {"down", 1, true, 60, 70, {"+5@60,70", "-5@60,70"}},
      {"down", 0, true, 80, 90, {"+5@80,90", "-5@80,90"}},
      {"up", -2, true, 100, 110, {"+4@100,110", "-4@100,110"}},
      // Without a position the wheel turns where the pointer is.
      {"down", 2, false, 100, 110, {"+5@100,110", "-5@100,110", "+5@100,110", "-5@100,110"}},
  };
  for (const Row& r : rows) {
    w_->clear();
    const int64_t x = r.hasPos ? ox_ + r.x : -1, y = r.hasPos ? oy_ + r.y : -1;
    ASSERT_TRUE(p_.Scroll(ctx_, x, y, r.hasPos, r.direction, r.amount)) << r.direction;
    EXPECT_TRUE(settled(r.expected.size()));
    EXPECT_EQ(buttons(), r.expected) << r.direction << " " << r.amount;
  }
}

}  // namespace
}  // namespace oxel::computer
