// Click, Drag and Scroll on the live test desktop, checked by what a
// window of the test's own receives.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "desktop_app.h"
#include "linux/keys_probe_test.h"
#include "computer/desktop_rules.h"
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

  LinuxPlatform p_;
  Context ctx_ = Context::background();
  std::unique_ptr<x11::probe::Window> w_;
  int ox_ = 0, oy_ = 0;
};

TEST_F(PointerTest, ClicksAtThePointWithTheButtonAndCount) {
  struct Row {
    Button button;
    int64_t clicks;
    int x, y;
    std::vector<std::string> expected;
  };
  const Row rows[] = {
      {Button::kLeft, 1, 10, 20, {"+1@10,20", "-1@10,20"}},
      {Button::kLeft, 2, 30, 40, {"+1@30,40", "-1@30,40", "+1@30,40", "-1@30,40"}},
      {Button::kMiddle, 1, 50, 60, {"+2@50,60", "-2@50,60"}},
      {Button::kRight, 3, 70, 80, {"+3@70,80", "-3@70,80", "+3@70,80", "-3@70,80", "+3@70,80", "-3@70,80"}},
  };
  for (const Row& r : rows) {
    w_->clear();
    const std::string_view name = buttonName(r.button);
    ASSERT_TRUE(p_.click(ctx_, {ox_ + r.x, oy_ + r.y}, r.button, r.clicks)) << name;
    EXPECT_TRUE(settled(r.expected.size()));
    EXPECT_EQ(buttons(), r.expected) << name << " x" << r.clicks;
    // The window saw the pointer arrive before the first press.
    const auto all = w_->events();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front().type, MotionNotify);
    EXPECT_EQ(all.front().xRoot - ox_, r.x);
    EXPECT_EQ(all.front().yRoot - oy_, r.y);
  }
}

TEST_F(PointerTest, AnEndedCallSendsNothing) {
  Context cancelled = ctx_.withCancel();
  cancelled.cancel();
  auto st = p_.click(cancelled, {ox_ + 5, oy_ + 5}, Button::kLeft, 1);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().is(ErrorKind::kCancelled));
  st = p_.scroll(cancelled, Point{ox_ + 5, oy_ + 5}, ScrollDirection::kUp, 1);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().is(ErrorKind::kCancelled));
  // Whatever the ended calls sent would arrive before this click.
  ASSERT_TRUE(p_.click(ctx_, {ox_ + 200, oy_ + 201}, Button::kRight, 1));
  EXPECT_TRUE(settled(2));
  EXPECT_EQ(buttons(), (std::vector<std::string>{"+3@200,201", "-3@200,201"}));
}

TEST_F(PointerTest, DragPressesMovesThroughAndReleases) {
  ASSERT_TRUE(p_.drag(ctx_, {ox_ + 20, oy_ + 30}, {ox_ + 420, oy_ + 230}));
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
    ScrollDirection direction;
    int64_t amount;
    bool hasPos;
    int x, y;  // where the wheel turns
    std::vector<std::string> expected;
  };
  const Row rows[] = {
      {ScrollDirection::kUp, 3, true, 40, 50, {"+4@40,50", "-4@40,50", "+4@40,50", "-4@40,50", "+4@40,50", "-4@40,50"}},
      {ScrollDirection::kDown, 1, true, 60, 70, {"+5@60,70", "-5@60,70"}},
      {ScrollDirection::kUp, 1, true, 100, 110, {"+4@100,110", "-4@100,110"}},
      // Without a position the wheel turns where the pointer is.
      {ScrollDirection::kDown, 2, false, 100, 110, {"+5@100,110", "-5@100,110", "+5@100,110", "-5@100,110"}},
  };
  for (const Row& r : rows) {
    w_->clear();
    const std::optional<Point> at =
        r.hasPos ? std::optional<Point>(Point{ox_ + r.x, oy_ + r.y}) : std::nullopt;
    const std::string_view name = directionName(r.direction);
    ASSERT_TRUE(p_.scroll(ctx_, at, r.direction, r.amount)) << name;
    EXPECT_TRUE(settled(r.expected.size()));
    EXPECT_EQ(buttons(), r.expected) << name << " " << r.amount;
  }
}

}  // namespace
}  // namespace oxel::computer
