// Where keysyms are on a keyboard map and how to type them: the keycode and
// shift level of each keysym the map has, and spare keycodes (keycodes
// without keysyms) lent to the keysyms it lacks. Pure: the map is a copy of
// the server's, so the plans can be checked without a server.
#pragma once

#include "linux/xlib.h"

#include <optional>
#include <vector>

#include "base/error.h"

namespace oxel::computer::x11 {

/// A copy of the core keyboard map: `width` keysyms per keycode from
/// `minKeycode` on. Columns 0 and 1 are the first group's plain and
/// shifted levels.
struct Keymap {
  int minKeycode = 8;
  int width = 0;
  std::vector<KeySym> syms;
  std::vector<int> modifierKeycodes;  // keycodes bound to modifiers

  int maxKeycode() const;
  KeySym at(int keycode, int column) const;
  /// Keycodes with no keysym at all and no modifier, ascending.
  std::vector<int> spareKeycodes() const;
};

/// One key press and release, with Shift held around it when `shift`.
struct Stroke {
  int keycode = 0;
  bool shift = false;
  bool operator==(const Stroke&) const = default;
};

/// Where the map has the keysym: plain level first on any keycode, then
/// the shifted one (a lone letter's shifted level is its capital, as X
/// reads a map). Nothing when the map lacks it.
std::optional<Stroke> findKeysym(const Keymap& map, KeySym sym);

/// The keycode that carries Shift (Shift_L, else Shift_R); 0 when none.
int shiftKeycode(const Keymap& map);

/// Keysyms lent to spare keycodes for a stretch of strokes: `syms[i]`
/// goes to `keycodes[i]` (NoSymbol: the keycode stays empty).
struct Lending {
  std::vector<int> keycodes;
  std::vector<KeySym> syms;
};

/// A stretch of strokes typed under one lending.
struct Chunk {
  Lending lending;
  std::vector<Stroke> strokes;
};

/// How to type keysyms on a map: chunks in order. Keysyms the map has are
/// typed where they are (shifted ones only when the map has a Shift key);
/// each distinct missing keysym of a chunk gets a spare keycode of its
/// own, and a chunk ends when a new one finds none left. All chunks lend
/// the same spare keycodes, the closest-packed ones, so one request
/// spanning them changes the map. With Caps Lock on, letter keys (a
/// lower- and upper-case pair) are struck with Shift for the lower case
/// and without for the upper. Fails when keysyms are missing and the map
/// has no spare keycode.
Result<std::vector<Chunk>> planTyping(const Keymap& map,
                                      const std::vector<KeySym>& syms,
                                      bool capsLock = false);

/// The core rows one change-mapping request writes for a lending, on a
/// server without XKB (with XKB, rewriting a key's core row can change its
/// XKB description): every keycode from the lowest lent to the highest,
/// `width` keysyms each; lent keycodes carry their keysym on both levels,
/// the others keep the map's rows.
struct Rows {
  int firstKeycode = 0;
  int count = 0;
  std::vector<KeySym> syms;
};
Rows lendingRows(const Keymap& map, const Lending& lending);

/// The map's own rows over the same keycodes, to undo a lending.
Rows originalRows(const Keymap& map, const Lending& lending);

}  // namespace oxel::computer::x11
