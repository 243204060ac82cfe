// LinuxPlatform: Click, Drag and Scroll through XTest. The server handles
// the faked events in order and stamps each as it goes, so no pauses are
// needed for a click: the move reaches the application before the press,
// and clicks of one call lie milliseconds apart, well inside a
// double-click time. Only a drag pauses (see below).
#include <algorithm>
#include <chrono>
#include <optional>

#include "base/format.h"
#include "linux/keys_x11.h"
#include "linux/linux_platform.h"

namespace oxel::computer {
namespace {

// Motion events between a drag's press and release: sliders and drag
// sources follow the pointer only through them.
constexpr int kDragSteps = 20;
// A window manager's button grab freezes the pointer until it has looked
// at the press; motion sent meanwhile reaches the application late, every
// event at the final position. The hold after the press lets it pass.
constexpr std::chrono::milliseconds kDragHold{50};
// Between steps: a drag source needs a moment to start its drag (grab,
// drop-target protocol) before the motion that follows means anything.
constexpr std::chrono::milliseconds kDragStepPause{8};

unsigned buttonNumber(Button b) {
  switch (b) {
    case Button::kLeft: return 1;
    case Button::kMiddle: return 2;
    case Button::kRight: return 3;
  }
  return 1;
}

// The protocol carries 16-bit coordinates; the server keeps the pointer
// on the screen.
int coord(int64_t v) { return int(std::clamp<int64_t>(v, -32768, 32767)); }

void moveTo(const x11::Connection& c, int64_t x, int64_t y) {
  XTestFakeMotionEvent(c.get(), DefaultScreen(c.get()), coord(x), coord(y), CurrentTime);
}

void button(const x11::Connection& c, unsigned b, bool down) {
  XTestFakeButtonEvent(c.get(), b, down ? 1 : 0, CurrentTime);
}

// Presses and releases the button `times` times, stopping when the call
// ends; no button stays down.
Status clickTimes(const Context& ctx, const x11::Connection& c, unsigned b,
                  int64_t times, std::string_view what) {
  for (int64_t i = 0; i < times; ++i) {
    if (auto e = ctx.err()) {
      (void)c.sync(what);
      return fail(*e);
    }
    button(c, b, true);
    button(c, b, false);
  }
  return c.sync(what);
}

}  // namespace

Status LinuxPlatform::click(const Context& ctx, Point at, Button button,
                            int64_t clicks) {
  if (auto e = ctx.err()) return fail(*e);
  auto c = x11::openInput();
  if (!c) return fail(c.error());
  moveTo(*c, at.x, at.y);
  return clickTimes(ctx, *c, buttonNumber(button), clicks, "点击");
}

Status LinuxPlatform::drag(const Context& ctx, Point from, Point to) {
  if (auto e = ctx.err()) return fail(*e);
  auto c = x11::openInput();
  if (!c) return fail(c.error());
  const int fx = coord(from.x), fy = coord(from.y);
  const int dx = coord(to.x) - fx, dy = coord(to.y) - fy;
  moveTo(*c, fx, fy);
  button(*c, 1, true);
  Status st = c->sync("拖动");
  if (st) st = ctx.sleep(kDragHold);
  for (int i = 1; st && i <= kDragSteps; ++i) {
    moveTo(*c, fx + dx * i / kDragSteps, fy + dy * i / kDragSteps);
    st = c->sync("拖动");
    if (st) st = ctx.sleep(kDragStepPause);
  }
  button(*c, 1, false);  // also when the call ended midway
  auto released = c->sync("拖动");
  return st ? released : st;
}

Status LinuxPlatform::scroll(const Context& ctx, std::optional<Point> at,
                             ScrollDirection direction, int64_t notches) {
  if (auto e = ctx.err()) return fail(*e);
  auto c = x11::openInput();
  if (!c) return fail(c.error());
  if (at) moveTo(*c, at->x, at->y);
  return clickTimes(ctx, *c, direction == ScrollDirection::kUp ? 4 : 5, notches, "滚动");
}

}  // namespace oxel::computer
