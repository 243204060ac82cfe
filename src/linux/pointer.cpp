// linuxPlatform: Click, Drag and Scroll through XTest. The server handles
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

// More clicks or wheel notches than this in one call are refused.
constexpr int64_t kMaxClicks = 100;
constexpr int64_t kMaxNotches = 100;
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

std::optional<unsigned> buttonNumber(std::string_view name) {
  if (name == "left" || name.empty()) return 1;
  if (name == "middle") return 2;
  if (name == "right") return 3;
  return std::nullopt;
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

Status linuxPlatform::Click(const Context& ctx, int64_t x, int64_t y,
                            std::string_view button, int64_t clicks) {
  const auto b = buttonNumber(button);
  if (!b) return fail(cat("未知按键 ", quote(button), "（left/middle/right）"));
  if (clicks > kMaxClicks) {
    return fail(cat("连击次数 ", clicks, " 超出上限 ", kMaxClicks));
  }
  if (clicks <= 0) clicks = 1;
  if (auto e = ctx.err()) return fail(*e);
  auto c = x11::openInput();
  if (!c) return fail(c.error());
  moveTo(*c, x, y);
  return clickTimes(ctx, *c, *b, clicks, "点击");
}

Status linuxPlatform::Drag(const Context& ctx, int64_t fromX, int64_t fromY,
                           int64_t toX, int64_t toY) {
  if (auto e = ctx.err()) return fail(*e);
  auto c = x11::openInput();
  if (!c) return fail(c.error());
  const int fx = coord(fromX), fy = coord(fromY);
  const int dx = coord(toX) - fx, dy = coord(toY) - fy;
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

Status linuxPlatform::Scroll(const Context& ctx, int64_t x, int64_t y,
                             bool hasPos, std::string_view direction,
                             int64_t amount) {
  if (amount <= 0) amount = 1;
  if (direction != "down" && direction != "up") {
    return fail(cat("未知滚动方向 ", quote(direction), "（up/down）"));
  }
  if (amount > kMaxNotches) {
    return fail(cat("滚动行数 ", amount, " 超出上限 ", kMaxNotches));
  }
  if (auto e = ctx.err()) return fail(*e);
  auto c = x11::openInput();
  if (!c) return fail(c.error());
  if (hasPos) moveTo(*c, x, y);
  return clickTimes(ctx, *c, direction == "up" ? 4 : 5, amount, "滚动");
}

}  // namespace oxel::computer
