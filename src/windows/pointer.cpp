// WindowsPlatform: click, drag and scroll, and the pointer script builders.
#include "windows/pointer.h"

#include "computer/platform.h"
#include "windows/windows_platform.h"
#include "windows/pstext.h"
#include "windows/scriptrun.h"
#include "base/format.h"
#include "base/numbers.h"

namespace oxel::computer {
namespace scripts {
namespace {

constexpr int kDragSteps = 25;
constexpr int64_t kWheelNotch = 120;

// The pointer script with its guard and steps, which share one line.
std::string pointerScript(const std::string& guardTest, std::string_view steps) {
  return build(ps1::kPointer, "OxelU", {{"guard", inputGuard(guardTest)}, {"steps", steps}});
}

std::string moveTo(int64_t x, int64_t y) {
  return fill(ps1::kPointerMove, {{"x", cat(x)}, {"y", cat(y)}});
}

std::string pause(int ms) { return fill(ps1::kPointerPause, {{"ms", cat(ms)}}); }

std::string button(std::string_view flag) {
  return fill(ps1::kPointerButton, {{"flag", flag}});
}

}  // namespace

ButtonFlags buttonFlags(Button button) {
  switch (button) {
    case Button::kLeft: return ButtonFlags{"2", "4"};
    case Button::kRight: return ButtonFlags{"8", "16"};
    case Button::kMiddle: return ButtonFlags{"32", "64"};
  }
  return ButtonFlags{"2", "4"};
}

std::string click(int64_t x, int64_t y, ButtonFlags b, int64_t clicks) {
  if (clicks <= 0) clicks = 1;
  std::string steps = cat(moveTo(x, y), pause(60));
  for (int64_t i = 0; i < clicks; ++i) {
    steps += button(b.d);
    steps += button(b.u);
    steps += pause(60);
  }
  return pointerScript(aboveAtPoints("OxelU", {{x, y}}), steps);
}

std::string drag(int64_t fromX, int64_t fromY, int64_t toX, int64_t toY) {
  std::string steps = cat(moveTo(fromX, fromY), pause(80), button("2"));
  const int64_t dx = wrapSub(toX, fromX), dy = wrapSub(toY, fromY);
  for (int i = 1; i <= kDragSteps; ++i) {
    steps += moveTo(wrapAdd(fromX, wrapMul(dx, i) / kDragSteps),
                    wrapAdd(fromY, wrapMul(dy, i) / kDragSteps));
    steps += pause(12);
  }
  steps += button("4");
  // The press lands on one window and the release may on another.
  return pointerScript(aboveAtPoints("OxelU", {{fromX, fromY}, {toX, toY}}), steps);
}

int64_t wheelUnits(bool up, int64_t notches) {
  return wrapMul(up ? kWheelNotch : -kWheelNotch, notches);
}

std::string scroll(int64_t x, int64_t y, bool hasPos, int64_t wheel) {
  std::string steps = hasPos ? moveTo(x, y) : std::string();
  steps += fill(ps1::kPointerWheel, {{"units", cat(wheel)}});
  const std::string test =
      hasPos ? aboveAtPoints("OxelU", {{x, y}}) : aboveAtPoints("OxelU", {});
  return pointerScript(test, steps);
}

}  // namespace scripts

Status WindowsPlatform::click(const Context& ctx, Point at, Button button,
                              int64_t clicks) {
  return discardOutput(
      scripts_.actInline(ctx, scripts::click(at.x, at.y, scripts::buttonFlags(button), clicks)));
}

Status WindowsPlatform::drag(const Context& ctx, Point from, Point to) {
  return discardOutput(scripts_.actInline(ctx, scripts::drag(from.x, from.y, to.x, to.y)));
}

Status WindowsPlatform::scroll(const Context& ctx, std::optional<Point> at,
                               ScrollDirection direction, int64_t notches) {
  const int64_t wheel = scripts::wheelUnits(direction == ScrollDirection::kUp, notches);
  const Point p = at.value_or(Point{});
  return discardOutput(scripts_.actInline(ctx, scripts::scroll(p.x, p.y, at.has_value(), wheel)));
}

}  // namespace oxel::computer
