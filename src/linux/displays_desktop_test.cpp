// Displays, ScreenSize and display captures on the test desktop, with the
// monitor Xvfb reports and one more the test defines.
#include <gtest/gtest.h>

#include <algorithm>

#include "linux/linux_platform.h"
#include "linux/ximage_testing.h"

namespace oxel::computer {
namespace {

using desktoptest::eventually;

std::string describe(const Display& d) {
  return cat(d.index, " ", d.name, " ", d.x, ",", d.y, " ", d.w, "x", d.h,
             d.main ? " main" : "", " scale ", d.scale);
}

// A monitor defined for the length of a test (as `xrandr --setmonitor`
// does), on a part of the screen.
class ExtraMonitor {
 public:
  ExtraMonitor(const x11::Connection& c, const char* name, int x, int y, int w,
               int h, bool primary)
      : c_(c), name_(c.atom(name)) {
    XRRMonitorInfo* m = XRRAllocateMonitor(c.get(), 0);
    m->name = name_;
    m->primary = primary;
    m->x = x, m->y = y, m->width = w, m->height = h;
    m->mwidth = w / 4, m->mheight = h / 4;
    XRRSetMonitor(c.get(), c.root(), m);
    XRRFreeMonitors(m);
    XSync(c.get(), 0);
  }
  ~ExtraMonitor() {
    XRRDeleteMonitor(c_.get(), c_.root(), name_);
    XSync(c_.get(), 0);
  }
  ExtraMonitor(const ExtraMonitor&) = delete;
  ExtraMonitor& operator=(const ExtraMonitor&) = delete;

 private:
  const x11::Connection& c_;
  ::Atom name_;
};

class Displays : public testing::Test {
 protected:
  int64_t rootW() const { return DisplayWidth(c_->get(), 0); }
  int64_t rootH() const { return DisplayHeight(c_->get(), 0); }

  Context ctx_ = Context::background();
  LinuxPlatform p_;
  const x11::Connection* c_ = &xtest::testConnection();
};

TEST_F(Displays, TheScreenIsOneMainDisplay) {
  auto all = p_.displays(ctx_);
  ASSERT_TRUE(all) << all.error().message();
  ASSERT_EQ(all->size(), 1u);
  const Display& d = all->front();
  EXPECT_EQ(d.index, 0);
  EXPECT_FALSE(d.name.empty());
  EXPECT_EQ(d.x, 0);
  EXPECT_EQ(d.y, 0);
  EXPECT_EQ(d.w, rootW());
  EXPECT_EQ(d.h, rootH());
  EXPECT_TRUE(d.main);
  EXPECT_EQ(d.scale, 1);

  for (std::optional<int64_t> index : {std::optional<int64_t>{}, std::optional<int64_t>{0}}) {
    auto size = p_.screenSize(ctx_, index);
    ASSERT_TRUE(size) << size.error().message();
    EXPECT_EQ(size->w, rootW());
    EXPECT_EQ(size->h, rootH());
  }
}

TEST_F(Displays, BadIndexFailsAsPickDisplaySays) {
  auto all = p_.displays(ctx_);
  ASSERT_TRUE(all) << all.error().message();
  for (int64_t index : {int64_t{1}, int64_t{-1}, int64_t{7}}) {
    SCOPED_TRACE(index);
    const std::string want = pickDisplay(*all, index).error().message();
    auto size = p_.screenSize(ctx_, index);
    ASSERT_FALSE(size);
    EXPECT_EQ(size.error().message(), want);
    auto shot = p_.screenshot(ctx_, index, {});
    ASSERT_FALSE(shot);
    EXPECT_EQ(shot.error().message(), want);
  }
}

// A second monitor on part of the screen: listed with its bounds, main
// only when it is the primary one (else the screen's at the origin is),
// and captured as its own part of the screen.
TEST_F(Displays, ADefinedMonitorIsListedAndCaptured) {
  const Display screen = p_.displays(ctx_)->front();
  // Inside the screen, whatever size the test desktop has.
  const int mx = int(rootW() / 2), my = 100, mw = int(rootW() / 3),
            mh = int(rootH() / 2);
  for (bool primary : {false, true}) {
    SCOPED_TRACE(primary ? "primary" : "not primary");
    ExtraMonitor extra(*c_, "OXEL-SIDE", mx, my, mw, mh, primary);
    std::vector<Display> all;
    ASSERT_TRUE(eventually([&] {
      auto d = p_.displays(ctx_);
      if (d) all = *d;
      return all.size() == 2;
    })) << "still " << all.size() << " displays";
    auto side = std::find_if(all.begin(), all.end(),
                             [](const Display& d) { return d.name == "OXEL-SIDE"; });
    ASSERT_NE(side, all.end());
    const int64_t index = side - all.begin();
    EXPECT_EQ(describe(*side), cat(index, " OXEL-SIDE ", mx, ",", my, " ", mw,
                                   "x", mh,
                                   primary ? " main" : "", " scale 1"));
    EXPECT_EQ(describe(all[1 - index]),
              cat(1 - index, " ", screen.name, " 0,0 ", screen.w, "x", screen.h,
                  primary ? "" : " main", " scale 1"));

    auto size = p_.screenSize(ctx_, index);
    ASSERT_TRUE(size) << size.error().message();
    EXPECT_EQ(size->w, mw);
    EXPECT_EQ(size->h, mh);
    auto main = p_.screenSize(ctx_, std::nullopt);
    ASSERT_TRUE(main) << main.error().message();
    EXPECT_EQ(main->w, primary ? mw : screen.w);

    // The capture of the monitor is its part of the screen: the window's
    // corner shows offset by the monitor's.
    xtest::PaintedWindow win(*c_, mx + 50, my + 50, 100, 80, 0x30a0c0);
    ASSERT_TRUE(win.waitShown());
    auto [x, y] = win.origin();
    std::optional<RgbImage> img;
    const bool shown = eventually([&] {
      img = xtest::decoded(p_.screenshot(ctx_, index, {}));
      return img && pngtest::at(*img, x - mx, y - my) == 0x30a0c0;
    });
    ASSERT_TRUE(img);
    EXPECT_EQ(img->w, mw);
    EXPECT_EQ(img->h, mh);
    EXPECT_TRUE(shown);
    if (x > mx && y > my) {
      EXPECT_NE(pngtest::at(*img, x - mx - 1, y - my - 1), 0x30a0c0u);
    }
  }
}

}  // namespace
}  // namespace oxel::computer
