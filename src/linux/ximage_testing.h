// For desktop tests: windows of known solid colours put on the test
// screen, to be found again in captures, and a capture decoded.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "computer/image_budget.h"
#include "linux/png_testing.h"
#include "linux/xconn.h"
#include "desktop_app.h"

namespace oxel::computer::xtest {

/// The test program's own connection, open until it ends. One for all
/// tests: the server hands the id range of a closed connection to the next
/// one, and a window manager still tidying up after a window of the last
/// test would take a new window with the same id for the old one.
inline const x11::Connection& testConnection() {
  static const x11::Connection* c = [] {
    auto opened = x11::Connection::open();
    if (!opened) {
      ADD_FAILURE() << opened.error().message();
      std::abort();
    }
    return new x11::Connection(std::move(*opened));
  }();
  return *c;
}

/// A top-level window of one colour (0xRRGGBB), optionally with a child of
/// another colour at a place inside it. The server paints both from their
/// background colour, so they need no drawing of the test's own, and are
/// shown again as they were whenever they are exposed.
class PaintedWindow {
 public:
  struct Child {
    int x, y, w, h;
    uint32_t rgb;
  };

  PaintedWindow(const x11::Connection& c, int x, int y, int w, int h,
                uint32_t rgb, std::optional<Child> child = std::nullopt,
                int border = 0)
      : c_(c) {
    ::Display* d = c.get();
    w_ = XCreateSimpleWindow(d, c.root(), x, y, w, h, border, pixel(0xffff00),
                             pixel(rgb));
    // A position the user asked for: window managers keep it.
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = x, hints.y = y, hints.width = w, hints.height = h;
    XSetWMNormalHints(d, w_, &hints);
    if (child) {
      ::Window k = XCreateSimpleWindow(d, w_, child->x, child->y, child->w,
                                       child->h, 0, 0, pixel(child->rgb));
      XMapWindow(d, k);
    }
    XMapWindow(d, w_);
    XSync(d, 0);
  }
  ~PaintedWindow() {
    XDestroyWindow(c_.get(), w_);
    XSync(c_.get(), 0);
  }
  PaintedWindow(const PaintedWindow&) = delete;
  PaintedWindow& operator=(const PaintedWindow&) = delete;

  ::Window id() const { return w_; }

  /// Waits until the window is shown. A window manager that has only just
  /// started may drop a map request it got while setting up: the request
  /// is repeated now and then until the window shows.
  bool waitShown() const {
    int polls = 0;
    return desktoptest::eventually([&] {
      XWindowAttributes a;
      if (!XGetWindowAttributes(c_.get(), w_, &a)) return false;
      if (a.map_state == IsViewable) return true;
      if (++polls % 25 == 0) {
        XMapWindow(c_.get(), w_);
        XSync(c_.get(), 0);
      }
      return false;
    });
  }

  /// The screen position of the window's inside top-left corner.
  std::pair<int, int> origin() const {
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(c_.get(), w_, c_.root(), 0, 0, &x, &y, &child);
    return {x, y};
  }

 private:
  unsigned long pixel(uint32_t rgb) const {
    XColor col{};
    col.red = static_cast<unsigned short>((rgb >> 16 & 0xff) * 257);
    col.green = static_cast<unsigned short>((rgb >> 8 & 0xff) * 257);
    col.blue = static_cast<unsigned short>((rgb & 0xff) * 257);
    ::Display* d = c_.get();
    XAllocColor(d, DefaultColormap(d, DefaultScreen(d)), &col);
    return col.pixel;
  }

  const x11::Connection& c_;
  ::Window w_ = 0;
};

/// A capture decoded, or nothing (with a test failure) when it failed.
inline std::optional<RgbImage> decoded(const Result<FittedImage>& png) {
  if (!png) {
    ADD_FAILURE() << png.error().message();
    return std::nullopt;
  }
  auto img = pngtest::decode(png->png);
  if (!img) ADD_FAILURE() << "the capture does not decode as PNG";
  return img;
}

}  // namespace oxel::computer::xtest
