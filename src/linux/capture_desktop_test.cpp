// Screen and window captures on the test desktop, checked against windows
// of known colours the tests put there themselves.
#include <gtest/gtest.h>

#include <sstream>
#include <thread>
#include <vector>

#include "linux/linux_platform.h"
#include "linux/ximage_testing.h"

namespace oxel::computer {
namespace {

using desktoptest::eventually;
using pngtest::at;
using xtest::decoded;
using xtest::PaintedWindow;

constexpr uint32_t kRed = 0xd02020, kGreen = 0x20b040, kBlue = 0x2040e0;

class Capture : public testing::Test {
 protected:
  const x11::Connection& conn() const { return *c_; }
  int64_t rootW() const { return DisplayWidth(c_->get(), 0); }
  int64_t rootH() const { return DisplayHeight(c_->get(), 0); }

  Context ctx_ = Context::background();
  LinuxPlatform p_;
  const x11::Connection* c_ = &xtest::testConnection();
};

TEST_F(Capture, ScreenShowsTheWindowsWhereTheyAre) {
  PaintedWindow win(conn(), 300, 200, 200, 120, kRed,
                    PaintedWindow::Child{20, 10, 40, 30, kGreen});
  ASSERT_TRUE(win.waitShown());
  auto [x, y] = win.origin();
  auto d0 = p_.displays(ctx_);
  ASSERT_TRUE(d0) << d0.error().message();
  const Display& first = d0->front();
  // The whole screen, and display 0 (its pixels offset by its corner).
  const struct {
    std::optional<int64_t> display;
    int64_t w, h, dx, dy;
  } cases[] = {{std::nullopt, rootW(), rootH(), 0, 0},
               {0, first.w, first.h, first.x, first.y}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display ? "display 0" : "whole screen");
    std::optional<RgbImage> img;
    const bool shown = eventually([&] {
      img = decoded(p_.screenshot(ctx_, c.display, {}));
      return img && at(*img, x - c.dx + 5, y - c.dy + 5) == kRed;
    });
    ASSERT_TRUE(img);
    EXPECT_EQ(img->w, c.w);
    EXPECT_EQ(img->h, c.h);
    ASSERT_TRUE(shown) << std::hex << at(*img, x - c.dx + 5, y - c.dy + 5);
    // The child's corners, and the parent just outside them.
    EXPECT_EQ(at(*img, x - c.dx + 20, y - c.dy + 10), kGreen);
    EXPECT_EQ(at(*img, x - c.dx + 59, y - c.dy + 39), kGreen);
    EXPECT_EQ(at(*img, x - c.dx + 19, y - c.dy + 10), kRed);
    EXPECT_EQ(at(*img, x - c.dx + 60, y - c.dy + 39), kRed);
    EXPECT_EQ(at(*img, x - c.dx + 199, y - c.dy + 119), kRed);
  }
}

// The window underneath keeps its own pixels in its capture: the blue
// window on top shows on the screen, not in the red one's image.
TEST_F(Capture, CoveredWindowShowsItsOwnPixels) {
  PaintedWindow under(conn(), 400, 300, 240, 160, kRed,
                      PaintedWindow::Child{10, 10, 40, 30, kGreen}, 4);
  ASSERT_TRUE(under.waitShown());
  PaintedWindow over(conn(), 500, 350, 240, 160, kBlue);
  ASSERT_TRUE(over.waitShown());
  auto [ux, uy] = under.origin();
  auto [ox, oy] = over.origin();
  // A point of the red window that the blue one covers.
  const int px = ox + 20, py = oy + 20;
  ASSERT_TRUE(px - ux < 240 && py - uy < 160 && px >= ux && py >= uy)
      << "the windows do not overlap: " << ux << "," << uy << " " << ox << "," << oy;
  ASSERT_TRUE(eventually([&] {
    auto img = decoded(p_.screenshot(ctx_, std::nullopt, {}));
    return img && at(*img, px, py) == kBlue;
  })) << "the blue window never showed on top";

  std::optional<RgbImage> img;
  const bool own = eventually([&] {
    img = decoded(p_.screenshotWindow(ctx_, int64_t(under.id()), {}));
    return img && img->w == 240 && img->h == 160 &&
           at(*img, px - ux, py - uy) == kRed;
  });
  ASSERT_TRUE(img);
  EXPECT_EQ(img->w, 240);
  EXPECT_EQ(img->h, 160);
  ASSERT_TRUE(own) << std::hex << at(*img, px - ux, py - uy);
  // Pixel (0,0) is the window's inside corner: neither its border nor a
  // frame around it; the child sits 10 pixels in.
  const struct {
    int x, y;
    uint32_t rgb;
  } pixels[] = {{0, 0, kRed},      {9, 9, kRed},       {10, 10, kGreen},
                {49, 39, kGreen},  {50, 40, kRed},     {239, 159, kRed},
                {239, 0, kRed},    {0, 159, kRed}};
  for (const auto& p : pixels) {
    EXPECT_EQ(at(*img, p.x, p.y), p.rgb) << p.x << "," << p.y << " " << std::hex << at(*img, p.x, p.y);
  }
}

// Calls from several threads at once: each has its own connection, and
// the first window capture's redirect is made once for all of them.
TEST_F(Capture, ConcurrentCapturesEachGetTheirImage) {
  PaintedWindow win(conn(), 200, 150, 90, 70, kGreen);
  ASSERT_TRUE(win.waitShown());
  auto [x, y] = win.origin();
  constexpr int kThreads = 6;
  std::vector<std::string> errors(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 3; ++i) {
        const bool window = (t + i) % 2 == 0;
        auto png = window ? p_.screenshotWindow(ctx_, int64_t(win.id()), {})
                          : p_.screenshot(ctx_, std::nullopt, {});
        auto img = png ? pngtest::decode(png->png) : std::nullopt;
        if (!png) {
          errors[t] = png.error().message();
        } else if (!img) {
          errors[t] = "undecodable";
        } else if (window ? (img->w != 90 || img->h != 70 || at(*img, 45, 35) != kGreen)
                          : (img->w != rootW() || at(*img, x + 45, y + 35) != kGreen)) {
          std::ostringstream what;
          what << (window ? "window " : "screen ") << img->w << "x" << img->h
               << " " << std::hex << at(*img, window ? 45 : x + 45, window ? 35 : y + 35);
          errors[t] = what.str();
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(errors[t], "") << "thread " << t;
}

TEST_F(Capture, UnknownWindowIsNotFound) {
  ::Window gone = 0;
  {
    PaintedWindow w(conn(), 10, 10, 20, 20, kRed);
    gone = w.id();
  }
  const int64_t ids[] = {int64_t(gone), 0x1ffffff0, 0, -5, int64_t{1} << 40};
  for (int64_t id : ids) {
    SCOPED_TRACE(id);
    auto png = p_.screenshotWindow(ctx_, id, {});
    ASSERT_FALSE(png);
    EXPECT_EQ(png.error().kind(), ErrorKind::kNotFound);
    EXPECT_EQ(png.error().message(), cat("窗口 ", id, " 不存在"));
  }
}

TEST_F(Capture, EndedCallCapturesNothing) {
  Context ended = ctx_.withCancel();
  ended.cancel();
  PaintedWindow w(conn(), 10, 10, 20, 20, kRed);
  ASSERT_TRUE(w.waitShown());
  auto screen = p_.screenshot(ended, std::nullopt, {});
  ASSERT_FALSE(screen);
  EXPECT_TRUE(screen.error().is(ErrorKind::kCancelled));
  auto window = p_.screenshotWindow(ended, int64_t(w.id()), {});
  ASSERT_FALSE(window);
  EXPECT_TRUE(window.error().is(ErrorKind::kCancelled));
}

}  // namespace
}  // namespace oxel::computer
