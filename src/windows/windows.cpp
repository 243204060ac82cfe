// windowsPlatform: pointer, keyboard, displays, screen size, screen capture
// and clipboard, each one inline script run with ps().
#include "computer/platform.h"
#include "windows/runner.h"
#include "windows/scripts.h"
#include "windows/winparse.h"
#include "base/format.h"

namespace oxel::computer {
namespace {

// More clicks than this in one call are refused: the script text grows with
// every click.
constexpr int64_t kMaxClicks = 100;

Status discardOutput(const Result<std::string>& r) {
  if (!r) return fail(r.error());
  return {};
}

}  // namespace

Status windowsPlatform::Click(const Context& ctx, int64_t x, int64_t y,
                              std::string_view button, int64_t clicks) {
  const auto flags = scripts::buttonFlags(button);
  if (!flags) return fail(cat("未知按键 ", quote(button), "（left/middle/right）"));
  if (clicks > kMaxClicks) {
    return fail(cat("连击次数 ", clicks, " 超出上限 ", kMaxClicks));
  }
  return discardOutput(ps(ctx, scripts::click(x, y, *flags, clicks)));
}

Status windowsPlatform::Drag(const Context& ctx, int64_t fromX, int64_t fromY,
                             int64_t toX, int64_t toY) {
  return discardOutput(ps(ctx, scripts::drag(fromX, fromY, toX, toY)));
}

Status windowsPlatform::Scroll(const Context& ctx, int64_t x, int64_t y,
                               bool hasPos, std::string_view direction,
                               int64_t amount) {
  if (amount <= 0) amount = 1;
  if (direction != "down" && direction != "up") {
    return fail(cat("未知滚动方向 ", quote(direction), "（up/down）"));
  }
  const int64_t wheel = scripts::wheelUnits(direction == "up", amount);
  return discardOutput(ps(ctx, scripts::scroll(x, y, hasPos, wheel)));
}

// The text travels in a file, not on the command line: it is data for the
// script, never script code, and no length limit of a command line applies.
Status windowsPlatform::Type(const Context& ctx, std::string_view text) {
  if (auto st = refuseNul(text); !st) return st;
  auto path = writeTempFile(".txt", text);
  if (!path) return fail(path.error());
  RemoveOnExit cleanup(*path);
  return discardOutput(ps(ctx, scripts::typeText(*path)));
}

Status windowsPlatform::Key(const Context& ctx, std::string_view combo) {
  auto c = parseCombo(combo);
  if (!c) return fail(c.error());
  if (c->win) {
    return fail(cat("Windows 下 SendKeys 不支持 Win 键组合（", quote(combo), "）"));
  }
  std::string code;
  if (auto known = scripts::keyCode(c->key)) {
    code = *known;
  } else if (!c->key.empty() && runeCount(c->key) == 1) {
    code = scripts::sendKeysEsc(c->key);  // "~" is a character here, not Enter
  } else {
    return fail(cat("未知按键 ", quote(c->key)));
  }
  std::string keys;
  if (c->ctrl) keys += '^';
  if (c->alt) keys += '%';
  if (c->shift) keys += '+';
  keys += code;
  return discardOutput(ps(ctx, scripts::sendKeys(keys)));
}

Result<std::vector<Display>> windowsPlatform::Displays(const Context& ctx) {
  auto out = ps(ctx, scripts::displays());
  if (!out) return fail(out.error());
  return parseDisplays(*out);
}

Result<ScreenDims> windowsPlatform::ScreenSize(const Context& ctx,
                                               std::optional<int64_t> display) {
  auto all = Displays(ctx);
  if (!all) return fail(all.error());
  auto d = pickDisplay(*all, display);
  if (!d) return fail(d.error());
  return ScreenDims{d->W, d->H};
}

Result<std::string> windowsPlatform::Screenshot(const Context& ctx,
                                                std::optional<int64_t> display) {
  const std::string path = tempFile("png");
  RemoveOnExit cleanup(path);
  std::optional<scripts::Rect> rect;
  if (display) {
    auto all = Displays(ctx);
    if (!all) return fail(all.error());
    auto d = pickDisplay(*all, display);
    if (!d) return fail(d.error());
    rect = scripts::Rect{d->X, d->Y, d->W, d->H};
  }
  if (auto r = ps(ctx, scripts::screenCapture(rect, path)); !r) {
    return fail(r.error());
  }
  return readFile(path);
}

Result<std::string> windowsPlatform::ClipboardGet(const Context& ctx) {
  return ps(ctx, scripts::clipboardGet());
}

Status windowsPlatform::ClipboardSet(const Context& ctx, std::string_view text) {
  return discardOutput(ps(ctx, scripts::clipboardSet(text)));
}

}  // namespace oxel::computer
