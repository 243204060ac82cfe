#include "linux/keys.h"

#include <array>
#include <cstdio>
#include <utility>

#include "base/format.h"

namespace oxel::computer::x11 {
namespace {

// The names the Windows back end knows, plus insert; f1-f12 follow.
constexpr std::array<std::pair<std::string_view, KeySym>, 17> kNamed = {{
    {"enter", XK_Return},   {"return", XK_Return},  {"tab", XK_Tab},
    {"escape", XK_Escape},  {"esc", XK_Escape},     {"backspace", XK_BackSpace},
    {"delete", XK_Delete},  {"space", XK_space},    {"up", XK_Up},
    {"down", XK_Down},      {"left", XK_Left},      {"right", XK_Right},
    {"pageup", XK_Prior},   {"pagedown", XK_Next},  {"home", XK_Home},
    {"end", XK_End},        {"insert", XK_Insert},
}};

std::optional<KeySym> functionKeysym(std::string_view name) {
  if (name.size() < 2 || name.size() > 3 || name[0] != 'f') return std::nullopt;
  int n = 0;
  for (char c : name.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (name[1] == '0' || n < 1 || n > 12) return std::nullopt;
  return XK_F1 + KeySym(n - 1);
}

// C0 and C1 controls have no keysym of their own; tab and line ends are
// handled before this check.
bool isControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7f && cp < 0xa0); }

std::string codePointName(char32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", unsigned(cp));
  return buf;
}

}  // namespace

std::optional<KeySym> namedKeysym(std::string_view name) {
  for (const auto& [n, sym] : kNamed) {
    if (n == name) return sym;
  }
  return functionKeysym(name);
}

KeySym codePointKeysym(char32_t cp) {
  if ((cp >= 0x20 && cp < 0x7f) || (cp >= 0xa0 && cp <= 0xff)) return cp;
  return 0x01000000 + KeySym(cp);
}

Result<std::vector<KeySym>> comboKeysyms(const Combo& combo) {
  std::vector<KeySym> syms;
  if (combo.ctrl) syms.push_back(XK_Control_L);
  if (combo.alt) syms.push_back(XK_Alt_L);
  if (combo.shift) syms.push_back(XK_Shift_L);
  if (combo.win) syms.push_back(XK_Super_L);
  if (auto named = namedKeysym(combo.key)) {
    syms.push_back(*named);
  } else if (!combo.key.empty() && runeCount(combo.key) == 1 &&
             !isControl(decodeRune(combo.key, 0).cp)) {
    syms.push_back(codePointKeysym(decodeRune(combo.key, 0).cp));
  } else {
    return fail(cat("未知按键 ", quote(combo.key)));
  }
  return syms;
}

Result<std::vector<KeySym>> textKeysyms(std::string_view text) {
  std::vector<KeySym> syms;
  syms.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const Rune r = decodeRune(text, i);
    i += size_t(r.len);
    if (r.cp == '\r' || r.cp == '\n') {
      if (r.cp == '\r' && i < text.size() && text[i] == '\n') ++i;
      syms.push_back(XK_Return);
    } else if (r.cp == '\t') {
      syms.push_back(XK_Tab);
    } else if (isControl(r.cp)) {
      return fail(cat("文本包含无法键入的控制字符 ", codePointName(r.cp)));
    } else {
      syms.push_back(codePointKeysym(r.cp));
    }
  }
  return syms;
}

}  // namespace oxel::computer::x11
