// windowsPlatform: Click, Drag and Scroll, and the pointer script builders.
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

// The pointer script with its steps, which share one line.
std::string pointerScript(std::string_view steps) {
  return build(ps1::kPointer, "OxelU", {{"steps", steps}});
}

std::string moveTo(int64_t x, int64_t y) {
  return fill(ps1::kPointerMove, {{"x", cat(x)}, {"y", cat(y)}});
}

std::string pause(int ms) { return fill(ps1::kPointerPause, {{"ms", cat(ms)}}); }

std::string button(std::string_view flag) {
  return fill(ps1::kPointerButton, {{"flag", flag}});
}

}  // namespace

std::optional<ButtonFlags> buttonFlags(std::string_view button) {
  if (button == "left" || button.empty()) return ButtonFlags{"2", "4"};
  if (button == "right") return ButtonFlags{"8", "16"};
  if (button == "middle") return ButtonFlags{"32", "64"};
  return std::nullopt;
}

std::string click(int64_t x, int64_t y, ButtonFlags b, int64_t clicks) {
  if (clicks <= 0) clicks = 1;
  std::string steps = cat(moveTo(x, y), pause(60));
  for (int64_t i = 0; i < clicks; ++i) {
    steps += button(b.d);
    steps += button(b.u);
    steps += pause(60);
  }
  return pointerScript(steps);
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
  return pointerScript(steps);
}

int64_t wheelUnits(bool up, int64_t notches) {
  return wrapMul(up ? kWheelNotch : -kWheelNotch, notches);
}

std::string scroll(int64_t x, int64_t y, bool hasPos, int64_t wheel) {
  std::string steps = hasPos ? moveTo(x, y) : std::string();
  steps += fill(ps1::kPointerWheel, {{"units", cat(wheel)}});
  return pointerScript(steps);
}

}  // namespace scripts

namespace {

// More clicks than this in one call are refused: the script text grows with
// every click.
constexpr int64_t kMaxClicks = 100;

}  // namespace

Status windowsPlatform::Click(const Context& ctx, int64_t x, int64_t y,
                              std::string_view button, int64_t clicks) {
  const auto flags = scripts::buttonFlags(button);
  if (!flags) return fail(cat("未知按键 ", quote(button), "（left/middle/right）"));
  if (clicks > kMaxClicks) {
    return fail(cat("连击次数 ", clicks, " 超出上限 ", kMaxClicks));
  }
  return discardOutput(scripts_.runInline(ctx, scripts::click(x, y, *flags, clicks)));
}

Status windowsPlatform::Drag(const Context& ctx, int64_t fromX, int64_t fromY,
                             int64_t toX, int64_t toY) {
  return discardOutput(scripts_.runInline(ctx, scripts::drag(fromX, fromY, toX, toY)));
}

Status windowsPlatform::Scroll(const Context& ctx, int64_t x, int64_t y,
                               bool hasPos, std::string_view direction,
                               int64_t amount) {
  if (amount <= 0) amount = 1;
  if (direction != "down" && direction != "up") {
    return fail(cat("未知滚动方向 ", quote(direction), "（up/down）"));
  }
  const int64_t wheel = scripts::wheelUnits(direction == "up", amount);
  return discardOutput(scripts_.runInline(ctx, scripts::scroll(x, y, hasPos, wheel)));
}

}  // namespace oxel::computer
