#include "base/win32util.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "base/sysio.h"

namespace oxel::win32 {
namespace {

struct TextCase {
  const char* name;
  std::string utf8;
  std::wstring utf16;
};
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class TextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextTest, ConvertsBothWays) {
  EXPECT_EQ(wide(GetParam().utf8), GetParam().utf16);
  EXPECT_EQ(narrow(GetParam().utf16), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TextTest,
    ::testing::Values(
        TextCase{"empty", "", L""},
        TextCase{"ascii", "C:\\a b\\x.ps1", L"C:\\a b\\x.ps1"},
        TextCase{"chinese", "\xE4\xB8\xAD\xE6\x96\x87", L"\u4E2D\u6587"},
        TextCase{"emoji_is_a_surrogate_pair", "\xF0\x9F\x98\x80",
                 std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}},
        TextCase{"embedded_nul", std::string("a\0b", 3), std::wstring(L"a\0b", 3)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Win32TextTest, BrokenInputBecomesReplacementCharacter) {
  EXPECT_EQ(wide("a\xFF" "b"), L"a\uFFFDb");
  EXPECT_EQ(narrow(std::wstring{L'a', wchar_t(0xD800), L'b'}), "a\xEF\xBF\xBD" "b");
}

TEST(Win32ErrorTest, SystemWordingWithoutLineBreak) {
  const std::string text = errorText(ERROR_FILE_NOT_FOUND);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), '\n');
  EXPECT_NE(text, "error 2");
  EXPECT_EQ(sysError("open x", ERROR_FILE_NOT_FOUND).message(),
            "open x: " + text);
}

TEST(Win32ErrorTest, UnknownCodeIsNamedByNumber) {
  EXPECT_EQ(errorText(0x2000FFFF), "error 536936447");
}

TEST(Win32RandomTest, GivesTheRequestedFreshBytes) {
  auto a = sysio::randomBytes(24);
  auto b = sysio::randomBytes(24);
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_EQ(a->size(), 24u);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(sysio::randomBytes(0).value(), "");
}

}  // namespace
}  // namespace oxel::win32
