#include "linux/keys_plan.h"

#include <algorithm>
#include <map>

#include "base/format.h"

namespace oxel::computer::x11 {
namespace {

// The shifted level of a column as X reads a map: a lone keysym's shifted
// level is its upper-case form.
KeySym shiftedAt(const Keymap& map, int keycode) {
  const KeySym plain = map.at(keycode, 0);
  const KeySym shifted = map.at(keycode, 1);
  if (shifted != NoSymbol || plain == NoSymbol) return shifted;
  KeySym lower = NoSymbol, upper = NoSymbol;
  XConvertCase(plain, &lower, &upper);
  return upper;
}

// Caps Lock turns the case of keys whose two levels are the two cases of
// one letter; other keys ignore it.
bool isLetterKey(const Keymap& map, int keycode) {
  KeySym lower = NoSymbol, upper = NoSymbol;
  XConvertCase(map.at(keycode, 0), &lower, &upper);
  return lower != upper && lower == map.at(keycode, 0) && upper == shiftedAt(map, keycode);
}

// The `count` spare keycodes lying closest together, so that the range one
// request rewrites holds as few other keys as possible.
std::vector<int> closestSpares(const std::vector<int>& spares, size_t count) {
  if (count == 0) return {};
  size_t best = 0;
  for (size_t i = 0; i + count <= spares.size(); ++i) {
    if (spares[i + count - 1] - spares[i] <
        spares[best + count - 1] - spares[best]) {
      best = i;
    }
  }
  return {spares.begin() + long(best), spares.begin() + long(best + count)};
}

size_t distinctMissing(const std::vector<std::optional<Stroke>>& found,
                       const std::vector<KeySym>& syms) {
  std::vector<KeySym> missing;
  for (size_t i = 0; i < syms.size(); ++i) {
    if (!found[i]) missing.push_back(syms[i]);
  }
  std::sort(missing.begin(), missing.end());
  return size_t(std::unique(missing.begin(), missing.end()) - missing.begin());
}

Rows rowsOver(const Keymap& map, const Lending& lending) {
  Rows r;
  if (lending.keycodes.empty()) return r;
  r.firstKeycode = lending.keycodes.front();
  r.count = lending.keycodes.back() - r.firstKeycode + 1;
  for (int k = r.firstKeycode; k < r.firstKeycode + r.count; ++k) {
    for (int c = 0; c < map.width; ++c) r.syms.push_back(map.at(k, c));
  }
  return r;
}

}  // namespace

int Keymap::maxKeycode() const {
  return width > 0 ? minKeycode + int(syms.size()) / width - 1 : minKeycode - 1;
}

KeySym Keymap::at(int keycode, int column) const {
  if (keycode < minKeycode || keycode > maxKeycode() || column >= width) {
    return NoSymbol;
  }
  return syms[size_t(keycode - minKeycode) * size_t(width) + size_t(column)];
}

std::vector<int> Keymap::spareKeycodes() const {
  std::vector<int> out;
  for (int k = minKeycode; k <= maxKeycode(); ++k) {
    bool empty = true;
    for (int c = 0; c < width && empty; ++c) empty = at(k, c) == NoSymbol;
    if (empty && std::find(modifierKeycodes.begin(), modifierKeycodes.end(), k) ==
                     modifierKeycodes.end()) {
      out.push_back(k);
    }
  }
  return out;
}

std::optional<Stroke> findKeysym(const Keymap& map, KeySym sym) {
  if (sym == NoSymbol) return std::nullopt;
  for (int k = map.minKeycode; k <= map.maxKeycode(); ++k) {
    if (map.at(k, 0) == sym) return Stroke{k, false};
  }
  for (int k = map.minKeycode; k <= map.maxKeycode(); ++k) {
    if (shiftedAt(map, k) == sym) return Stroke{k, true};
  }
  return std::nullopt;
}

int shiftKeycode(const Keymap& map) {
  for (KeySym s : {KeySym(XK_Shift_L), KeySym(XK_Shift_R)}) {
    if (auto st = findKeysym(map, s); st && !st->shift) return st->keycode;
  }
  return 0;
}

Result<std::vector<Chunk>> planTyping(const Keymap& map,
                                      const std::vector<KeySym>& syms,
                                      bool capsLock) {
  const bool canShift = shiftKeycode(map) != 0;
  std::vector<std::optional<Stroke>> found;
  found.reserve(syms.size());
  for (KeySym s : syms) {
    auto st = findKeysym(map, s);
    if (st && capsLock && isLetterKey(map, st->keycode)) st->shift = !st->shift;
    found.push_back(st && (!st->shift || canShift) ? st : std::nullopt);
  }
  const size_t missing = distinctMissing(found, syms);
  const std::vector<int> spares = map.spareKeycodes();
  if (missing > 0 && spares.empty()) {
    return fail("键盘映射中没有空闲的键码，无法键入映射以外的字符");
  }
  const std::vector<int> lent = closestSpares(spares, std::min(missing, spares.size()));

  std::vector<Chunk> chunks(1);
  std::map<KeySym, size_t> slots;  // the current chunk's lent keysyms
  for (size_t i = 0; i < syms.size(); ++i) {
    if (found[i]) {
      chunks.back().strokes.push_back(*found[i]);
      continue;
    }
    auto it = slots.find(syms[i]);
    if (it == slots.end()) {
      if (slots.size() == lent.size()) {
        chunks.emplace_back();
        slots.clear();
      }
      Lending& l = chunks.back().lending;
      if (l.keycodes.empty()) {
        l.keycodes = lent;
        l.syms.assign(lent.size(), NoSymbol);
      }
      it = slots.emplace(syms[i], slots.size()).first;
      l.syms[it->second] = syms[i];
    }
    chunks.back().strokes.push_back(Stroke{lent[it->second], false});
  }
  if (chunks.back().strokes.empty()) chunks.pop_back();
  return chunks;
}

Rows lendingRows(const Keymap& map, const Lending& lending) {
  Rows r = rowsOver(map, lending);
  for (size_t i = 0; i < lending.keycodes.size(); ++i) {
    const size_t row = size_t(lending.keycodes[i] - r.firstKeycode) * size_t(map.width);
    for (int c = 0; c < map.width; ++c) {
      r.syms[row + size_t(c)] = c < 2 ? lending.syms[i] : NoSymbol;
    }
  }
  return r;
}

Rows originalRows(const Keymap& map, const Lending& lending) {
  return rowsOver(map, lending);
}

}  // namespace oxel::computer::x11
