// Screenshots through the X11 program within the image limits, on
// whatever screen the desktop has (the desktop stage runs this at 1080p,
// at 4K, and on a wide screen split into three monitors): a capture that
// fits comes back as taken; one that does not (a screen of noise, the
// worst case for PNG) comes back scaled, and the rule its caption states
// maps a pixel of the image back to the point on the screen, shown by a
// click at the mapped point landing where the pixel was.
//   OXEL_TEST_MONITORS=N   split the screen into N monitors side by side
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/format.h"
#include "desktop_app.h"
#include "snapshot_text.h"
#include "mcp_client.h"
#include "x11_program.h"

// Last: Xlib defines Status as a macro.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

namespace oxel::desktoptest {
namespace {

using e2e::McpClient;
using e2e::Reply;
using e2e::base64Decode;

constexpr uint32_t kTarget = 0xd02020;  // the window the clicks aim at
constexpr int64_t kBudget = 1'000'000, kMaxEdge = 8000;

bool isTarget(const Image& img, uint32_t x, uint32_t y) {
  const auto [r, g, b] = img.at(x, y);
  return std::abs(r - 0xd0) < 12 && std::abs(g - 0x20) < 12 && std::abs(b - 0x20) < 12;
}

// What a caption says: the display's origin, the image's size, and the
// factors that restore captured pixels (1 when not scaled).
struct Caption {
  int64_t originX = 0, originY = 0;
  int64_t w = 0, h = 0;
  bool scaled = false;
  double fx = 1, fy = 1;
};

std::optional<Caption> readCaption(const std::string& text) {
  std::smatch m;
  Caption c;
  if (!std::regex_search(text, m, std::regex(R"(全局坐标 x=(-?\d+)\.\.-?\d+, y=(-?\d+)\.\.)"))) {
    return {};
  }
  c.originX = std::stoll(m[1]), c.originY = std::stoll(m[2]);
  if (!std::regex_search(text, m, std::regex(R"(图像 (\d+)x(\d+) 像素)"))) return {};
  c.w = std::stoll(m[1]), c.h = std::stoll(m[2]);
  c.scaled = text.find("已缩小") != std::string::npos;
  if (std::regex_search(text, m, std::regex(R"(先乘 ([0-9.]+) 还原)"))) {
    c.fx = c.fy = std::stod(m[1]);
  } else if (std::regex_search(text, m, std::regex(R"(先x 乘 ([0-9.]+)、y 乘 ([0-9.]+) 还原)"))) {
    c.fx = std::stod(m[1]), c.fy = std::stod(m[2]);
  } else if (c.scaled) {
    return {};
  }
  return c;
}

struct DisplayRect {
  int64_t index, x, y, w, h;
};

std::vector<DisplayRect> displays(const std::string& listing) {
  std::vector<DisplayRect> out;
  static const std::regex line(R"(#(\d+) x=(-?\d+) y=(-?\d+) w=(\d+) h=(\d+))");
  for (auto it = std::sregex_iterator(listing.begin(), listing.end(), line);
       it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    out.push_back({std::stoll(m[1]), std::stoll(m[2]), std::stoll(m[3]), std::stoll(m[4]),
                   std::stoll(m[5])});
  }
  return out;
}

class Screenshots : public testing::Test {
 protected:
  void SetUp() override {
    d_ = XOpenDisplay(nullptr);
    ASSERT_NE(d_, nullptr);
    root_ = DefaultRootWindow(d_);
    rootW_ = DisplayWidth(d_, DefaultScreen(d_));
    rootH_ = DisplayHeight(d_, DefaultScreen(d_));
    if (const char* n = std::getenv("OXEL_TEST_MONITORS")) splitInto(std::atoi(n));
  }

  void TearDown() override {
    for (::Atom name : monitors_) XRRDeleteMonitor(d_, root_, name);
    if (target_ != 0) XDestroyWindow(d_, target_);
    XSetWindowBackground(d_, root_, BlackPixel(d_, DefaultScreen(d_)));
    XClearWindow(d_, root_);
    if (noise_ != 0) XFreePixmap(d_, noise_);
    XCloseDisplay(d_);
  }

  // Monitors side by side over the whole screen, as a desktop of several
  // displays shows them.
  void splitInto(int n) {
    for (int i = 0; i < n; ++i) {
      XRRMonitorInfo* m = XRRAllocateMonitor(d_, 0);
      m->name = XInternAtom(d_, cat("OXEL-", i).c_str(), False);
      m->primary = i == 0;
      m->x = int(rootW_ / n * i), m->y = 0;
      m->width = int(rootW_ / n), m->height = int(rootH_);
      m->mwidth = m->width / 4, m->mheight = m->height / 4;
      XRRSetMonitor(d_, root_, m);
      monitors_.push_back(m->name);
      XRRFreeMonitors(m);
    }
    XSync(d_, False);
  }

  // The root's background as noise: what no PNG encoder can shrink.
  void noisyBackground() {
    const int depth = DefaultDepth(d_, DefaultScreen(d_));
    noise_ = XCreatePixmap(d_, root_, unsigned(rootW_), unsigned(rootH_), unsigned(depth));
    GC gc = XCreateGC(d_, noise_, 0, nullptr);
    std::mt19937 rng(7);
    constexpr int kRows = 64;
    std::vector<uint32_t> px(size_t(rootW_) * kRows);
    for (int64_t y = 0; y < rootH_; y += kRows) {
      const int rows = int(std::min<int64_t>(kRows, rootH_ - y));
      for (uint32_t& p : px) p = rng() & 0xffffff;
      XImage* img = XCreateImage(d_, DefaultVisual(d_, DefaultScreen(d_)), unsigned(depth),
                                 ZPixmap, 0, reinterpret_cast<char*>(px.data()),
                                 unsigned(rootW_), unsigned(rows), 32, 0);
      XPutImage(d_, noise_, gc, img, 0, 0, 0, int(y), unsigned(rootW_), unsigned(rows));
      img->data = nullptr;  // ours, not Xlib's to free
      XDestroyImage(img);
    }
    XFreeGC(d_, gc);
    XSetWindowBackgroundPixmap(d_, root_, noise_);
    XClearWindow(d_, root_);
    XSync(d_, False);
  }

  // A plain window of the target colour that reports the clicks it gets;
  // override-redirect, so no window manager moves it.
  void showTarget(int64_t x, int64_t y, int64_t w, int64_t h) {
    XSetWindowAttributes a{};
    a.background_pixel = kTarget;
    a.override_redirect = True;
    a.event_mask = ButtonPressMask | ExposureMask;
    target_ = XCreateWindow(d_, root_, int(x), int(y), unsigned(w), unsigned(h), 0,
                            CopyFromParent, InputOutput, CopyFromParent,
                            CWBackPixel | CWOverrideRedirect | CWEventMask, &a);
    XMapRaised(d_, target_);
    XEvent e;
    XWindowEvent(d_, target_, ExposureMask, &e);
    targetW_ = w, targetH_ = h;
  }

  // The position of the next click the target gets, within the wait.
  std::optional<std::pair<int, int>> clickOnTarget() {
    for (int i = 0; i < 100; ++i) {
      XEvent e;
      if (XCheckWindowEvent(d_, target_, ButtonPressMask, &e)) {
        return std::pair{e.xbutton.x, e.xbutton.y};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
  }

  // One screenshot of a display through the program, checked against the
  // limits; its caption and decoded image.
  std::pair<Caption, Image> shoot(McpClient& c, int64_t index, int64_t budget = kBudget) {
    Reply r = c.call("computer_screenshot", cat(R"({"display":)", index, "}"));
    EXPECT_FALSE(r.isError) << r.text;
    if (r.images.size() != 1) {
      ADD_FAILURE() << "no image: " << r.text;
      return {};
    }
    if (budget != 0) {
      EXPECT_LE(int64_t(r.images[0].size()), budget);
    }
    auto img = decodePng(base64Decode(r.images[0]));
    auto cap = readCaption(r.text);
    if (!img || !cap) {
      ADD_FAILURE() << "caption or image unreadable: " << r.text;
      return {};
    }
    EXPECT_EQ(cap->w, img->w);
    EXPECT_EQ(cap->h, img->h);
    EXPECT_LE(img->w, uint32_t(kMaxEdge));
    EXPECT_LE(img->h, uint32_t(kMaxEdge));
    return {*cap, *img};
  }

  ::Display* d_ = nullptr;
  ::Window root_ = 0, target_ = 0;
  ::Pixmap noise_ = 0;
  int64_t rootW_ = 0, rootH_ = 0, targetW_ = 0, targetH_ = 0;
  std::vector<::Atom> monitors_;
};

TEST_F(Screenshots, AFlatScreenComesBackAsTaken) {
  McpClient c(x11Program());
  for (const DisplayRect& d : displays(c.call("computer_list_displays", "{}").text)) {
    SCOPED_TRACE(cat("display ", d.index));
    auto [cap, img] = shoot(c, d.index);
    EXPECT_FALSE(cap.scaled);
    EXPECT_EQ(img.w, uint32_t(d.w));
    EXPECT_EQ(img.h, uint32_t(d.h));
  }
  EXPECT_EQ(c.finish(), 0);
}

TEST_F(Screenshots, NoiseIsScaledAndTheCaptionMapsAClickBack) {
  noisyBackground();
  McpClient c(x11Program(), std::chrono::seconds(60));
  const auto all = displays(c.call("computer_list_displays", "{}").text);
  ASSERT_FALSE(all.empty());
  for (const DisplayRect& d : all) {
    SCOPED_TRACE(cat("display ", d.index, " at ", d.x, ",", d.y, " ", d.w, "x", d.h));
    // Off-centre, so a mapping that is off by a factor misses it.
    showTarget(d.x + d.w * 3 / 5, d.y + d.h * 11 / 20, 120, 90);
    auto [cap, img] = shoot(c, d.index);
    ASSERT_TRUE(cap.scaled) << "a screen of noise fits unscaled?";
    EXPECT_EQ(cap.originX, d.x);
    EXPECT_EQ(cap.originY, d.y);
    EXPECT_NEAR(cap.fx * img.w, double(d.w), cap.fx);
    EXPECT_NEAR(cap.fy * img.h, double(d.h), cap.fy);
    // The target as the image shows it: the middle of its pixels.
    double sx = 0, sy = 0, n = 0;
    for (uint32_t y = 0; y < img.h; ++y) {
      for (uint32_t x = 0; x < img.w; ++x) {
        if (isTarget(img, x, y)) sx += x, sy += y, ++n;
      }
    }
    ASSERT_GT(n, 0) << "the target is not in the image";
    // The caption's rule: pixel times the factor (scale 1 here) plus the
    // display's origin.
    const auto gx = int64_t(d.x + (sx / n + 0.5) * cap.fx);
    const auto gy = int64_t(d.y + (sy / n + 0.5) * cap.fy);
    Reply click = c.call("computer_click", cat(R"({"x":)", gx, R"(,"y":)", gy, "}"));
    ASSERT_FALSE(click.isError) << click.text;
    auto at = clickOnTarget();
    ASSERT_TRUE(at) << "the click at " << gx << "," << gy << " missed the target";
    EXPECT_NEAR(at->first, targetW_ / 2, cap.fx + 1);
    EXPECT_NEAR(at->second, targetH_ / 2, cap.fy + 1);
    XDestroyWindow(d_, target_);
    target_ = 0;
  }
  EXPECT_EQ(c.finish(), 0);
}

// Limits from the command line: an edge limit alone shrinks even a flat
// screen; with both off, a screen of noise goes out whole.
TEST_F(Screenshots, CommandLineLimits) {
  {
    McpClient c(x11Program(), {"--image-max-edge", "640"});
    auto [cap, img] = shoot(c, 0);
    EXPECT_TRUE(cap.scaled || rootW_ <= 640);
    EXPECT_LE(img.w, 640u);
    EXPECT_LE(img.h, 640u);
    EXPECT_EQ(c.finish(), 0);
  }
  noisyBackground();
  McpClient c(x11Program(), {"--image-budget=0", "--image-max-edge=0"},
              std::chrono::seconds(60));
  const auto all = displays(c.call("computer_list_displays", "{}").text);
  ASSERT_FALSE(all.empty());
  auto [cap, img] = shoot(c, 0, 0);
  EXPECT_FALSE(cap.scaled);
  EXPECT_EQ(img.w, uint32_t(all[0].w));
  EXPECT_EQ(c.finish(), 0);
}

}  // namespace
}  // namespace oxel::desktoptest
