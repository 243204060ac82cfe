// Clipping a wanted rectangle to what a drawable holds.
#include <gtest/gtest.h>

#include "linux/ximage_grab.h"

namespace oxel::computer::x11 {
namespace {

TEST(RectClip, KeepsThePartInsideTheArea) {
  const struct {
    const char* what;
    Rect in;
    Rect want;
  } cases[] = {
      {"inside", {10, 5, 30, 40}, {10, 5, 30, 40}},
      {"the whole area", {0, 0, 100, 50}, {0, 0, 100, 50}},
      {"over the right and bottom", {90, 40, 30, 30}, {90, 40, 10, 10}},
      {"before the left and top", {-5, -10, 20, 20}, {0, 0, 15, 10}},
      {"larger on every side", {-1, -1, 200, 200}, {0, 0, 100, 50}},
      {"right of the area", {100, 0, 10, 10}, {100, 0, 0, 0}},
      {"above the area", {0, -10, 10, 10}, {0, 0, 0, 0}},
      {"empty", {5, 5, 0, 7}, {5, 5, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Rect got = clip(c.in, 100, 50);
    EXPECT_EQ(got.x, c.want.x);
    EXPECT_EQ(got.y, c.want.y);
    EXPECT_EQ(got.w, c.want.w);
    EXPECT_EQ(got.h, c.want.h);
  }
}

}  // namespace
}  // namespace oxel::computer::x11
