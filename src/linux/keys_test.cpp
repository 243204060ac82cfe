// Key names, characters and texts as keysyms, and typing plans on a small
// keyboard map of the test's own; no X server needed.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "linux/keys.h"
#include "linux/keys_plan.h"

namespace oxel::computer::x11 {
namespace {

using Syms = std::vector<KeySym>;

TEST(KeyNames, NamedKeysAndFunctionKeys) {
  struct Row {
    std::string name;
    std::optional<KeySym> sym;
  };
  const Row rows[] = {
      {"enter", XK_Return},   {"return", XK_Return},   {"tab", XK_Tab},
      {"esc", XK_Escape},     {"escape", XK_Escape},   {"backspace", XK_BackSpace},
      {"delete", XK_Delete},  {"space", XK_space},     {"up", XK_Up},
      {"left", XK_Left},      {"pageup", XK_Prior},    {"pagedown", XK_Next},
      {"home", XK_Home},      {"end", XK_End},         {"insert", XK_Insert},
      {"f1", XK_F1},          {"f9", XK_F9},           {"f10", XK_F10},
      {"f12", XK_F12},        {"f0", std::nullopt},    {"f13", std::nullopt},
      {"f01", std::nullopt},  {"f", std::nullopt},     {"f1x", std::nullopt},
      {"f100", std::nullopt}, {"Enter", std::nullopt}, {"", std::nullopt},
      {"a", std::nullopt},
  };
  for (const Row& r : rows) EXPECT_EQ(namedKeysym(r.name), r.sym) << r.name;
}

TEST(KeyNames, CodePointsHaveTheirKeysyms) {
  const std::pair<char32_t, KeySym> rows[] = {
      {U' ', XK_space},       {U'a', XK_a},           {U'~', XK_asciitilde},
      {U'\u00a0', XK_nobreakspace}, {U'é', XK_eacute}, {U'ÿ', XK_ydiaeresis},
      {U'\u0100', 0x1000100}, {U'你', 0x1004f60},      {U'€', 0x10020ac},
      {U'😀', 0x101f600},      {U'\ufffd', 0x100fffd},
  };
  for (const auto& [cp, sym] : rows) EXPECT_EQ(codePointKeysym(cp), sym) << int(cp);
  // Xlib's own reading of "U<hex>" names agrees over the printable range.
  for (char32_t cp : {0x21u, 0x7eu, 0xa0u, 0xffu, 0x100u, 0x3000u, 0xfffdu, 0x1f600u, 0x10fffdu}) {
    char name[16];
    std::snprintf(name, sizeof name, "U%04X", unsigned(cp));
    EXPECT_EQ(codePointKeysym(cp), XStringToKeysym(name)) << name;
  }
}

TEST(KeyNames, CombosPressModifiersThenTheKey) {
  struct Row {
    std::string combo;
    Syms syms;
    std::string error;
  };
  const Row rows[] = {
      {"ctrl+shift+t", {XK_Control_L, XK_Shift_L, XK_t}, ""},
      {"Shift+Ctrl+T", {XK_Control_L, XK_Shift_L, XK_t}, ""},
      {"alt+f4", {XK_Alt_L, XK_F4}, ""},
      {"super+l", {XK_Super_L, XK_l}, ""},
      {"cmd+alt+ctrl+shift+space", {XK_Control_L, XK_Alt_L, XK_Shift_L, XK_Super_L, XK_space}, ""},
      {"Enter", {XK_Return}, ""},
      {"é", {XK_eacute}, ""},
      {"ctrl+中", {XK_Control_L, 0x1004e2d}, ""},
      {"😀", {0x101f600}, ""},
      {"+", {}, "按键为空"},
      {"ctrl+", {}, "未知按键 \"\""},
      {"f13", {}, "未知按键 \"f13\""},
      {"ab", {}, "未知按键 \"ab\""},
      {"\x01", {}, "未知按键 \"\\x01\""},
  };
  for (const Row& r : rows) {
    auto c = parseCombo(r.combo);
    Result<Syms> got = c ? comboKeysyms(*c) : Result<Syms>(std::unexpected(c.error()));
    if (r.error.empty()) {
      ASSERT_TRUE(got) << r.combo << ": " << got.error().message();
      EXPECT_EQ(*got, r.syms) << r.combo;
    } else {
      ASSERT_FALSE(got) << r.combo;
      EXPECT_EQ(got.error().message(), r.error) << r.combo;
    }
  }
}

TEST(KeyNames, TextsTypeOneKeysymPerCharacter) {
  const KeySym ret = XK_Return, fffd = 0x100fffd;
  struct Row {
    std::string text;
    Syms syms;
  };
  const Row rows[] = {
      {"", {}},
      {"aB!", {XK_a, XK_B, XK_exclam}},
      {"a\r\nb", {XK_a, ret, XK_b}},
      {"\r\r\n\n\n\r", {ret, ret, ret, ret, ret}},
      {"x\ty", {XK_x, XK_Tab, XK_y}},
      {"你好", {0x1004f60, 0x100597d}},
      {"😀é", {0x101f600, XK_eacute}},
      {"\xff", {fffd}},
      {"a\xe4\xbd", {XK_a, fffd, fffd}},
      {"\xef\xbf\xbd", {fffd}},
  };
  for (const Row& r : rows) {
    auto got = textKeysyms(r.text);
    ASSERT_TRUE(got) << r.text;
    EXPECT_EQ(*got, r.syms) << r.text;
  }
}

TEST(KeyNames, ControlCharactersRefuseTheText) {
  const std::pair<std::string, std::string> rows[] = {
      {std::string("a\0b", 3), "U+0000"}, {"\x1b", "U+001B"},
      {"ok\x7f", "U+007F"},                {"\u0085", "U+0085"},
  };
  for (const auto& [text, name] : rows) {
    auto got = textKeysyms(text);
    ASSERT_FALSE(got) << name;
    EXPECT_EQ(got.error().message(), "文本包含无法键入的控制字符 " + name);
  }
}

// A small map: keycodes 8..18, two columns. Spare: 8, 12, 15, 18 (13 is
// empty but bound to a modifier).
Keymap testMap(bool withShift = true) {
  const std::vector<Syms> rows = {
      {},                               // 8
      {XK_a, XK_A},                     // 9
      {XK_1, XK_exclam},                // 10
      {KeySym(withShift ? XK_Shift_L : XK_Control_L), NoSymbol},  // 11
      {},                               // 12
      {},                               // 13
      {XK_b, NoSymbol},                 // 14: shifted level is B
      {},                               // 15
      {XK_Return, NoSymbol},            // 16
      {XK_space, NoSymbol},             // 17
      {},                               // 18
  };
  Keymap m;
  m.minKeycode = 8;
  m.width = 2;
  for (const Syms& r : rows) {
    m.syms.push_back(r.empty() ? NoSymbol : r[0]);
    m.syms.push_back(r.size() > 1 ? r[1] : NoSymbol);
  }
  m.modifierKeycodes = {11, 13};
  return m;
}

TEST(KeyPlans, FindsKeysymsOnTheMap) {
  const Keymap m = testMap();
  EXPECT_EQ(m.spareKeycodes(), (std::vector<int>{8, 12, 15, 18}));
  const std::pair<KeySym, std::optional<Stroke>> rows[] = {
      {XK_a, Stroke{9, false}},      {XK_A, Stroke{9, true}},
      {XK_exclam, Stroke{10, true}}, {XK_b, Stroke{14, false}},
      {XK_B, Stroke{14, true}},      {XK_Return, Stroke{16, false}},
      {XK_eacute, std::nullopt},     {NoSymbol, std::nullopt},
  };
  for (const auto& [sym, want] : rows) EXPECT_EQ(findKeysym(m, sym), want) << sym;
  EXPECT_EQ(shiftKeycode(m), 11);
  EXPECT_EQ(shiftKeycode(testMap(false)), 0);
}

// What the strokes type, read back with each chunk's lending over the map.
Syms replay(const Keymap& m, const std::vector<Chunk>& chunks) {
  Syms out;
  for (const Chunk& ch : chunks) {
    for (const Stroke& s : ch.strokes) {
      KeySym sym = NoSymbol;
      for (size_t i = 0; i < ch.lending.keycodes.size(); ++i) {
        if (ch.lending.keycodes[i] == s.keycode) sym = ch.lending.syms[i];
      }
      if (sym == NoSymbol) {
        // X reads a lone keysym's shifted level as its capital.
        KeySym lower = NoSymbol, upper = NoSymbol;
        XConvertCase(m.at(s.keycode, 0), &lower, &upper);
        const KeySym shifted = m.at(s.keycode, 1) ? m.at(s.keycode, 1) : upper;
        sym = s.shift ? shifted : m.at(s.keycode, 0);
      }
      out.push_back(sym);
    }
  }
  return out;
}

TEST(KeyPlans, LendsSpareKeycodesToMissingKeysyms) {
  const KeySym alpha = 0x10003b1, beta = 0x10003b2, gamma = 0x10003b3,
               delta = 0x10003b4, eps = 0x10003b5;
  struct Row {
    std::string name;
    Syms text;
    bool withShift;
    std::vector<std::vector<int>> lent;  // per chunk
    std::vector<size_t> strokes;         // per chunk
  };
  const Row rows[] = {
      {"all on the map", {XK_a, XK_B, XK_exclam, XK_space}, true, {{}}, {4}},
      {"one missing", {XK_a, XK_eacute, XK_eacute}, true, {{8}}, {3}},
      {"two missing take the closest pair", {XK_eacute, alpha, XK_eacute}, true, {{12, 15}}, {3}},
      {"more distinct than spare",
       {alpha, beta, gamma, delta, XK_a, eps, alpha, eps},
       true, {{8, 12, 15, 18}, {8, 12, 15, 18}}, {5, 3}},
      {"no shift key: capitals are lent", {XK_a, XK_A}, false, {{8}}, {2}},
  };
  for (const Row& r : rows) {
    const Keymap m = testMap(r.withShift);
    auto plan = planTyping(m, r.text);
    ASSERT_TRUE(plan) << r.name;
    ASSERT_EQ(plan->size(), r.lent.size()) << r.name;
    for (size_t i = 0; i < plan->size(); ++i) {
      EXPECT_EQ((*plan)[i].lending.keycodes, r.lent[i]) << r.name << " chunk " << i;
      EXPECT_EQ((*plan)[i].strokes.size(), r.strokes[i]) << r.name << " chunk " << i;
    }
    EXPECT_EQ(replay(m, *plan), r.text) << r.name;
  }
}

// Texts end to end: each character as the keysym its stroke types on the
// test map (lent keycodes read with their chunk's lending) and whether
// Shift is held for it.
TEST(KeyPlans, TextsBecomeStrokes) {
  using Typed = std::vector<std::pair<KeySym, bool>>;
  struct Row {
    std::string text;
    Typed typed;
  };
  const Row rows[] = {
      {"aB!", {{XK_a, false}, {XK_B, true}, {XK_exclam, true}}},
      {"1\r\n \n", {{XK_1, false}, {XK_Return, false}, {XK_space, false}, {XK_Return, false}}},
      {"\t中", {{XK_Tab, false}, {0x1004e2d, false}}},
      {"😀\xff" "É", {{0x101f600, false}, {0x100fffd, false}, {XK_Eacute, false}}},
  };
  const Keymap m = testMap();
  for (const Row& r : rows) {
    auto syms = textKeysyms(r.text);
    ASSERT_TRUE(syms) << r.text;
    auto plan = planTyping(m, *syms);
    ASSERT_TRUE(plan) << r.text;
    const Syms got = replay(m, *plan);
    Typed typed;
    size_t i = 0;
    for (const Chunk& ch : *plan) {
      for (const Stroke& s : ch.strokes) typed.emplace_back(got[i++], s.shift);
    }
    EXPECT_EQ(typed, r.typed) << r.text;
  }
}

TEST(KeyPlans, ShiftedKeysymsAreStruckWithShift) {
  struct Row {
    bool capsLock;
    std::vector<Stroke> strokes;
  };
  // Caps Lock turns the case of letter keys only.
  const Row rows[] = {
      {false, {{9, false}, {9, true}, {14, true}, {10, true}, {10, false}, {8, false}}},
      {true, {{9, true}, {9, false}, {14, false}, {10, true}, {10, false}, {8, false}}},
  };
  for (const Row& r : rows) {
    auto plan = planTyping(testMap(), {XK_a, XK_A, XK_B, XK_exclam, XK_1, XK_eacute}, r.capsLock);
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->size(), 1u);
    EXPECT_EQ(plan->front().strokes, r.strokes) << "caps lock " << r.capsLock;
  }
}

TEST(KeyPlans, MissingKeysymsWithoutSpareKeycodesFail) {
  Keymap full = testMap();
  for (int k : full.spareKeycodes()) {
    full.syms[size_t(k - full.minKeycode) * 2] = XK_z;
  }
  auto ok = planTyping(full, {XK_a, XK_z});
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->front().lending.keycodes.empty());
  auto refused = planTyping(full, {XK_a, XK_eacute});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "键盘映射中没有空闲的键码，无法键入映射以外的字符");
}

TEST(KeyPlans, RowsSpanTheLentKeycodesKeepingTheOthers) {
  const Keymap m = testMap();
  const Lending l{{12, 15}, {XK_eacute, NoSymbol}};
  const Rows lent = lendingRows(m, l);
  EXPECT_EQ(lent.firstKeycode, 12);
  EXPECT_EQ(lent.count, 4);
  EXPECT_EQ(lent.syms, (Syms{XK_eacute, XK_eacute, NoSymbol, NoSymbol, XK_b, NoSymbol,
                             NoSymbol, NoSymbol}));
  const Rows back = originalRows(m, l);
  EXPECT_EQ(back.firstKeycode, 12);
  EXPECT_EQ(back.count, 4);
  EXPECT_EQ(back.syms, (Syms{NoSymbol, NoSymbol, NoSymbol, NoSymbol, XK_b, NoSymbol,
                             NoSymbol, NoSymbol}));
}

}  // namespace
}  // namespace oxel::computer::x11
