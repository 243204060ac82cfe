// type and key against the fake interpreter.
#include <gtest/gtest.h>

#include "windows/fakedesktop_test.h"

namespace oxel::computer {
namespace {

using namespace fakedesktop;

class KeyboardRefused : public Refused {};

TEST_P(KeyboardRefused, WithoutRunningAnything) { expectRefused(); }

INSTANTIATE_TEST_SUITE_P(
    Windows, KeyboardRefused,
    testing::Values(
        RefusedCase{"EmptyCombo", [](Platform& p, const Context& c) { return p.key(c, "  "); }, "按键为空"},
        RefusedCase{"WinKey", [](Platform& p, const Context& c) { return p.key(c, "Super+Tab"); },
                    "Windows 下 SendKeys 不支持 Win 键组合（\"Super+Tab\"）"},
        RefusedCase{"WinBeforeUnknownKey", [](Platform& p, const Context& c) { return p.key(c, "win+nokey"); },
                    "Windows 下 SendKeys 不支持 Win 键组合（\"win+nokey\"）"},
        RefusedCase{"SpacedModifier", [](Platform& p, const Context& c) { return p.key(c, "ctrl + c"); },
                    "未知修饰键 \"ctrl \""},
        RefusedCase{"EmptyKey", [](Platform& p, const Context& c) { return p.key(c, "ctrl+"); }, "未知按键 \"\""},
        RefusedCase{"UnknownKey", [](Platform& p, const Context& c) { return p.key(c, "f13"); }, "未知按键 \"f13\""}),
    [](const auto& info) { return info.param.name; });

TEST_F(FakeDesktop, TypeDeliversHostileTextAsIs) {
  for (const std::string& t : kHostile) {
    ASSERT_TRUE(p_.type(ctx_, t).has_value()) << t;
  }
  // The text travels in a file, never through SendKeys or the command line.
  EXPECT_EQ(logged("type"), kHostile);
  EXPECT_TRUE(logged("sendkeys").empty());
}

// No command line carries the text, so its length meets no command-line limit.
TEST_F(FakeDesktop, TypeTakesTextOfAnyLength) {
  std::string big;
  while (big.size() < 2 * 1024 * 1024) big += "{x}+^%~() 中文 ‘q’\n";
  ASSERT_TRUE(p_.type(ctx_, big).has_value());
  EXPECT_EQ(logged("type"), std::vector<std::string>{big});
}

TEST_F(FakeDesktop, NulNeverReachesAScript) {
  const std::string nul("a\0b", 3);
  const std::string refused = "文本包含 NUL 字符，无法传递";
  auto typed = p_.type(ctx_, nul);
  ASSERT_FALSE(typed.has_value());
  EXPECT_EQ(typed.error().message(), refused);
  auto clip = p_.clipboardSet(ctx_, nul);
  ASSERT_FALSE(clip.has_value());
  EXPECT_EQ(clip.error().message(), refused);
  auto set = p_.setElementValue(ctx_, {.pid = 4242, .path = "1.1", .role = "Edit"}, nul);
  ASSERT_FALSE(set.has_value());
  EXPECT_EQ(set.error().message(), refused);
  EXPECT_TRUE(log().empty()) << "a script ran";
}

struct KeyCase {
  std::string combo, sent;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.combo; }

class Keys : public FakeDesktop, public testing::WithParamInterface<KeyCase> {};

TEST_P(Keys, SendsTheCode) {
  auto st = p_.key(ctx_, GetParam().combo);
  ASSERT_TRUE(st.has_value()) << st.error().message();
  EXPECT_EQ(logged("sendkeys"), std::vector<std::string>{GetParam().sent});
}

INSTANTIATE_TEST_SUITE_P(
    Windows, Keys,
    testing::Values(KeyCase{"Ctrl+Shift+T", "^+t"}, KeyCase{"shift+ctrl+t", "^+t"},
                    KeyCase{"Enter", "{ENTER}"}, KeyCase{"ctrl+space", "^ "},
                    KeyCase{"alt+f4", "%{F4}"}, KeyCase{"F1", "{F1}"}, KeyCase{"f12", "{F12}"},
                    KeyCase{"CTRL+A", "^a"}, KeyCase{"shift+a", "+a"}, KeyCase{"é", "é"},
                    // A single character is that character, even one SendKeys
                    // reads as a key or a modifier.
                    KeyCase{"ctrl+%", "^{%}"}, KeyCase{"'", "'"}, KeyCase{"~", "{~}"},
                    KeyCase{"(", "{(}"}, KeyCase{"shift+{", "+{{}"},
                    KeyCase{"alt+option+control+ctrl+shift+x", "^%+x"}));

}  // namespace
}  // namespace oxel::computer
