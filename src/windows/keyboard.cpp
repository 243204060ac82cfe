// WindowsPlatform: key and type, and the keyboard script builders.
#include "windows/keyboard.h"

#include <array>
#include <utility>

#include "computer/platform.h"
#include "windows/windows_platform.h"
#include "windows/pstext.h"
#include "windows/runner.h"
#include "windows/scriptrun.h"
#include "base/format.h"

namespace oxel::computer {
namespace scripts {

std::string sendKeysEsc(std::string_view text) {
  static constexpr std::string_view kSpecial = "+^%~(){}";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const Rune r = decodeRune(text, i);
    if (r.cp < 0x80 && kSpecial.find(static_cast<char>(r.cp)) != std::string_view::npos) {
      out += '{';
      out += static_cast<char>(r.cp);
      out += '}';
    } else {
      appendRune(out, r.cp);  // invalid bytes become U+FFFD
    }
    i += static_cast<size_t>(r.len);
  }
  return out;
}

std::optional<std::string_view> keyCode(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 28>
      kKeys = {{
          {"enter", "{ENTER}"},   {"return", "{ENTER}"},  {"tab", "{TAB}"},
          {"escape", "{ESC}"},    {"esc", "{ESC}"},       {"backspace", "{BS}"},
          {"delete", "{DEL}"},    {"space", " "},         {"up", "{UP}"},
          {"down", "{DOWN}"},     {"left", "{LEFT}"},     {"right", "{RIGHT}"},
          {"pageup", "{PGUP}"},   {"pagedown", "{PGDN}"}, {"home", "{HOME}"},
          {"end", "{END}"},       {"f1", "{F1}"},         {"f2", "{F2}"},
          {"f3", "{F3}"},         {"f4", "{F4}"},         {"f5", "{F5}"},
          {"f6", "{F6}"},         {"f7", "{F7}"},         {"f8", "{F8}"},
          {"f9", "{F9}"},         {"f10", "{F10}"},       {"f11", "{F11}"},
          {"f12", "{F12}"},
      }};
  for (const auto& [n, code] : kKeys) {
    if (n == name) return code;
  }
  return std::nullopt;
}

std::string sendKeys(std::string_view keys) {
  return build(ps1::kSendKeys, "", {{"keys", psSingleQuote(keys)},
                                     {"guard", inputGuard(aboveForeground("OxelKeys"))}});
}

std::string typeText(std::string_view textPath) {
  return build(ps1::kTypeText, "", {{"path", psSingleQuote(textPath)},
                                     {"guard", inputGuard(aboveForeground("OxelKb"))}});
}

}  // namespace scripts

// The text travels in a file, not on the command line: it is data for the
// script, never script code, and no length limit of a command line applies.
Status WindowsPlatform::type(const Context& ctx, std::string_view text) {
  auto path = writeTextFile(text);
  if (!path) return fail(path.error());
  RemoveOnExit cleanup(*path);
  return discardOutput(scripts_.actInline(ctx, scripts::typeText(*path)));
}

Status WindowsPlatform::key(const Context& ctx, std::string_view combo) {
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
  return discardOutput(scripts_.actInline(ctx, scripts::sendKeys(keys)));
}

}  // namespace oxel::computer
