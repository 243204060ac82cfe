// LinuxPlatform: Key and Type through XTest. Characters the keyboard map
// lacks are typed on spare keycodes lent to them for the call; the map is
// put back before the call returns, whatever way it ends.
#include <algorithm>
#include <chrono>
#include <mutex>

#include "base/format.h"
#include "linux/keys.h"
#include "linux/keys_plan.h"
#include "linux/keys_x11.h"
#include "linux/linux_platform.h"

namespace oxel::computer {
namespace {

// After a failure or cancellation the typed keys are still waited for,
// briefly, before the map is put back: they should not turn into other
// characters.
constexpr std::chrono::milliseconds kCleanupWait{500};

// Keys typed under lent keycodes. Every way out of a call goes through
// finish(), which puts the map back once the keys are handled.
class Typist {
 public:
  Typist(const x11::Connection& c, const x11::Keymap& map)
      : c_(c), lender_(c, map), shift_(x11::shiftKeycode(map)) {}

  Status lend(const Context& ctx, const x11::Lending& l) {
    if (l.keycodes.empty()) return {};
    if (lent_) {
      if (auto st = x11::awaitKeysHandled(c_, ctx); !st) return st;
    }
    lent_ = true;
    lending_ = l;
    return lender_.lend(l);
  }

  Status strokes(const Context& ctx, const std::vector<x11::Stroke>& s) {
    for (const x11::Stroke& k : s) {
      if (auto e = ctx.err()) return fail(*e);
      x11::fakeStroke(c_, k, shift_);
    }
    return c_.sync("键入");
  }

  /// Puts the map back (after the keys are handled); without a lent
  /// keycode, confirms the keys were handled where that is cheap. The first
  /// failure of the call wins.
  Status finish(const Context& ctx, Status st) {
    if (!lent_) return st ? x11::confirmKeysHandled(c_, ctx) : st;
    const Context cleanup = Context::background().withTimeout(kCleanupWait);
    auto waited = x11::awaitKeysHandled(c_, st && !ctx.done() ? ctx : cleanup);
    auto restored = lender_.restore(lending_);
    if (!st) return st;
    if (!waited) return waited;
    return restored;
  }

  int shift() const { return shift_; }

 private:
  const x11::Connection& c_;
  x11::Lender lender_;
  int shift_;
  bool lent_ = false;
  x11::Lending lending_;
};

Status typeChunks(const Context& ctx, Typist& t, const std::vector<x11::Chunk>& chunks) {
  for (const x11::Chunk& ch : chunks) {
    if (auto e = ctx.err()) return fail(*e);
    if (auto st = t.lend(ctx, ch.lending); !st) return st;
    if (auto st = t.strokes(ctx, ch.strokes); !st) return st;
  }
  return {};
}

// The keycodes of the combination's modifiers, in press order.
Result<std::vector<int>> modifierKeycodes(const x11::Keymap& map,
                                          const std::vector<KeySym>& mods) {
  std::vector<int> out;
  for (KeySym m : mods) {
    auto at = x11::findKeysym(map, m);
    if (!at || at->shift) {
      return fail(cat("键盘映射中没有 ", XKeysymToString(m), " 键"));
    }
    out.push_back(at->keycode);
  }
  return out;
}

// Presses the modifiers and the key, then releases all in reverse order.
Status pressCombo(const x11::Connection& c, std::vector<int> held,
                  const x11::Stroke& key, int shift) {
  if (key.shift && std::find(held.begin(), held.end(), shift) == held.end()) {
    held.push_back(shift);
  }
  for (int k : held) x11::fakeKey(c, k, true);
  x11::fakeKey(c, key.keycode, true);
  x11::fakeKey(c, key.keycode, false);
  for (auto it = held.rbegin(); it != held.rend(); ++it) x11::fakeKey(c, *it, false);
  return c.sync("按键");
}

}  // namespace

Status LinuxPlatform::key(const Context& ctx, std::string_view combo) {
  auto parsed = parseCombo(combo);
  if (!parsed) return fail(parsed.error());
  auto syms = x11::comboKeysyms(*parsed);
  if (!syms) return fail(syms.error());
  if (auto e = ctx.err()) return fail(*e);
  std::lock_guard lock(keyboardMu_);
  auto c = x11::openInput();
  if (!c) return fail(c.error());
  auto map = x11::readKeymap(*c);
  if (!map) return fail(map.error());
  const KeySym key = syms->back();
  syms->pop_back();
  auto mods = modifierKeycodes(*map, *syms);
  if (!mods) return fail(mods.error());
  auto plan = x11::planTyping(*map, {key});
  if (!plan) return fail(plan.error());
  const x11::Chunk& ch = plan->front();
  Typist t(*c, *map);
  Status st = t.lend(ctx, ch.lending);
  if (st) st = pressCombo(*c, *mods, ch.strokes.front(), t.shift());
  return t.finish(ctx, std::move(st));
}

Status LinuxPlatform::type(const Context& ctx, std::string_view text) {
  auto syms = x11::textKeysyms(text);
  if (!syms) return fail(syms.error());
  if (syms->empty()) return {};
  if (auto e = ctx.err()) return fail(*e);
  std::lock_guard lock(keyboardMu_);
  auto c = x11::openInput();
  if (!c) return fail(c.error());
  auto map = x11::readKeymap(*c);
  if (!map) return fail(map.error());
  auto plan = x11::planTyping(*map, *syms, x11::capsLockOn(*c));
  if (!plan) return fail(plan.error());
  Typist t(*c, *map);
  return t.finish(ctx, typeChunks(ctx, t, *plan));
}

}  // namespace oxel::computer
