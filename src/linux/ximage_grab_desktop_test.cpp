// Reading pixels from the test server: a pixmap larger than the screen
// (so the shared segment must grow past any screen capture's), whole and
// in part.
#include <gtest/gtest.h>

#include "linux/ximage_grab.h"
#include "linux/ximage_testing.h"

namespace oxel::computer::x11 {
namespace {

using pngtest::at;

unsigned long pixelOf(::Display* d, uint32_t rgb) {
  XColor col{};
  col.red = static_cast<unsigned short>((rgb >> 16 & 0xff) * 257);
  col.green = static_cast<unsigned short>((rgb >> 8 & 0xff) * 257);
  col.blue = static_cast<unsigned short>((rgb & 0xff) * 257);
  XAllocColor(d, DefaultColormap(d, DefaultScreen(d)), &col);
  return col.pixel;
}

TEST(Grab, PixmapLargerThanTheScreenWholeAndInPart) {
  const Connection& c = xtest::testConnection();
  ::Display* d = c.get();
  const int w = DisplayWidth(d, 0) + 600, h = DisplayHeight(d, 0) + 400;
  const uint32_t back = 0x406080, mark = 0xe0c020;
  const ::Pixmap p = XCreatePixmap(d, c.root(), w, h, DefaultDepth(d, 0));
  GC gc = XCreateGC(d, p, 0, nullptr);
  XSetForeground(d, gc, pixelOf(d, back));
  XFillRectangle(d, p, gc, 0, 0, w, h);
  XSetForeground(d, gc, pixelOf(d, mark));
  XFillRectangle(d, p, gc, w - 100, h - 50, 60, 30);
  XFreeGC(d, gc);
  ASSERT_TRUE(c.sync("draw"));
  const Source src{p, DefaultVisual(d, 0), DefaultDepth(d, 0)};

  auto whole = grab(c, src, Rect{0, 0, w, h});
  ASSERT_TRUE(whole) << whole.error().message();
  EXPECT_EQ(whole->w, w);
  EXPECT_EQ(whole->h, h);
  // The mark's corners and the background just outside them.
  const struct {
    int x, y;
    uint32_t rgb;
  } wholeAt[] = {{0, 0, back},           {w - 1, h - 1, back},
                 {w - 100, h - 50, mark}, {w - 41, h - 21, mark},
                 {w - 101, h - 50, back}, {w - 40, h - 21, back},
                 {w - 100, h - 51, back}, {w - 41, h - 20, back}};
  for (const auto& e : wholeAt) {
    EXPECT_EQ(at(*whole, e.x, e.y), e.rgb) << e.x << "," << e.y;
  }

  auto part = grab(c, src, Rect{w - 120, h - 60, 100, 50});
  ASSERT_TRUE(part) << part.error().message();
  EXPECT_EQ(part->w, 100);
  EXPECT_EQ(part->h, 50);
  const struct {
    int x, y;
    uint32_t rgb;
  } partAt[] = {{0, 0, back}, {19, 10, back}, {20, 10, mark},
                {79, 39, mark}, {80, 39, back}, {99, 49, back}};
  for (const auto& e : partAt) {
    EXPECT_EQ(at(*part, e.x, e.y), e.rgb) << e.x << "," << e.y;
  }
  XFreePixmap(d, p);
  EXPECT_TRUE(c.sync("free"));
}

TEST(Grab, RectangleOutsideTheDrawableFails) {
  const Connection& c = xtest::testConnection();
  ::Display* d = c.get();
  const ::Pixmap p = XCreatePixmap(d, c.root(), 50, 40, DefaultDepth(d, 0));
  const Source src{p, DefaultVisual(d, 0), DefaultDepth(d, 0)};
  auto img = grab(c, src, Rect{30, 30, 50, 40});
  EXPECT_FALSE(img);
  XFreePixmap(d, p);
  EXPECT_TRUE(c.sync("free"));
}

}  // namespace
}  // namespace oxel::computer::x11
