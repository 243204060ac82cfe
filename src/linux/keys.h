// Keys as X names them: the keysym of a key name or a character, the
// keysyms a combination presses, and the keysyms a text types. Pure
// tables and text walking; nothing here talks to the server.
#pragma once

#include "linux/xlib.h"

#include <optional>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "computer/platform.h"

namespace oxel::computer::x11 {

/// The keysym of a named key (enter, tab, f1 ... f12, insert ...), names as
/// parseCombo gives them (lower case); nothing for other names.
std::optional<KeySym> namedKeysym(std::string_view name);

/// The keysym that types a code point: Latin-1 characters have their own,
/// every other character has the Unicode keysym 0x01000000 + code point.
KeySym codePointKeysym(char32_t cp);

/// The keysyms a combination presses, in press order: Control_L, Alt_L,
/// Shift_L, Super_L as asked, then the key (a named key or one character).
/// An unknown key fails with "未知按键 <quoted key>".
Result<std::vector<KeySym>> comboKeysyms(const Combo& combo);

/// The keysyms that type a text, one per character: line ends (\n, \r and
/// the pair \r\n) are Return, \t is Tab, invalid UTF-8 types U+FFFD. Other
/// control characters cannot be typed: the text is refused as a whole.
Result<std::vector<KeySym>> textKeysyms(std::string_view text);

}  // namespace oxel::computer::x11
