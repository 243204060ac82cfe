/*
 * Checks the text helpers against hand-written expectations: a parameterized table for quote, then
 * one test per group of helpers covering Unicode input, invalid bytes and edge cases such as empty
 * text.
 */
#include "base/format.h"

#include <gtest/gtest.h>

namespace oxel {
namespace {

struct QuoteCase {
  std::string in;
  std::string want;
};

class QuoteTest : public testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteTest, Quotes) {
  EXPECT_EQ(quote(GetParam().in), GetParam().want) << "input: " << GetParam().in;
}

INSTANTIATE_TEST_SUITE_P(
    Table, QuoteTest,
    testing::Values(QuoteCase{"", R"("")"}, QuoteCase{"abc", R"("abc")"},
                    QuoteCase{"a\"b\\c", R"("a\"b\\c")"},
                    QuoteCase{"l1\nl2\tx\r", R"("l1\nl2\tx\r")"},
                    QuoteCase{"\a\b\f\v", R"("\a\b\f\v")"},
                    QuoteCase{std::string("\x01\x1f\x7f", 3), R"("\x01\x1f\x7f")"},
                    QuoteCase{"记事本", "\"记事本\""},
                    QuoteCase{"emoji 😀", "\"emoji 😀\""},
                    QuoteCase{"\xff" "a", R"("\xffa")"},
                    QuoteCase{"\xe4\xb8", R"("\xe4\xb8")"},
                    QuoteCase{"\u00a0\u200b\u2028\u3000", R"("\u00a0\u200b\u2028\u3000")"},
                    QuoteCase{"\U000F0000", R"("\U000f0000")"},
                    QuoteCase{"\u00e9<>&", "\"\u00e9<>&\""}));

TEST(Format, ListAndNumbers) {
  EXPECT_EQ(formatList({}), "[]");
  EXPECT_EQ(formatList({"a", "b", "c"}), "[a b c]");
  EXPECT_EQ(fixed1(0.2), "0.2");
  EXPECT_EQ(fixed1(1), "1.0");
  EXPECT_EQ(fixed1(10), "10.0");
  EXPECT_EQ(fixed1(0.25), "0.2");  // round half to even, as printf does
  // INT64_MIN checks that the integer overload prints the most negative value in full.
  EXPECT_EQ(cat("x=", int64_t{-5}, " ", 7u, "/", std::string("y")), "x=-5 7/y");
  EXPECT_EQ(cat(INT64_MIN), "-9223372036854775808");
}

TEST(Format, RuneCountCountsCodePoints) {
  EXPECT_EQ(runeCount(""), 0u);
  EXPECT_EQ(runeCount("abc"), 3u);
  EXPECT_EQ(runeCount("中文字"), 3u);
  EXPECT_EQ(runeCount("😀x"), 2u);
  EXPECT_EQ(runeCount("\xff\xfe"), 2u);  // each invalid byte is one
  EXPECT_EQ(firstRunes("中文字", 2), "中文");
  EXPECT_EQ(firstRunes("ab", 5), "ab");
}

TEST(Format, TrimSpaceUnicode) {
  EXPECT_EQ(trimSpace("  a b \r\n"), "a b");
  EXPECT_EQ(trimSpace("\u3000x\u00a0"), "x");
  EXPECT_EQ(trimSpace(" \t "), "");
  EXPECT_EQ(trimSpace("中"), "中");
  // The trailing blank is trimmed but the invalid byte before it stays, since an invalid byte
  // never counts as space.
  EXPECT_EQ(trimSpace("\xff "), "\xff");
}

TEST(Format, ToLower) {
  EXPECT_EQ(toLower("NotePad"), "notepad");
  EXPECT_EQ(toLower("ÉCOLE"), "école");
  EXPECT_EQ(toLower("ΑΒΓ"), "αβγ");
  EXPECT_EQ(toLower("ПРИВЕТ"), "привет");
  EXPECT_EQ(toLower("终端"), "终端");
}

TEST(Format, Split) {
  EXPECT_EQ(split("", "|"), std::vector<std::string_view>{""});
  EXPECT_EQ(split("a|b||c", "|"),
            (std::vector<std::string_view>{"a", "b", "", "c"}));
}

TEST(Format, DecodeRejectsOverlongAndSurrogates) {
  // The first input's lead byte 0xC0 is outside every accepted lead range; the second is a
  // surrogate, which decodeRune refuses after decoding it.
  EXPECT_TRUE(isInvalidAt("\xc0\x80", 0));
  EXPECT_TRUE(isInvalidAt("\xed\xa0\x80", 0));
  EXPECT_FALSE(isInvalidAt("\xef\xbf\xbd", 0));  // a real U+FFFD
  EXPECT_EQ(decodeRune("\xf0\x9f\x98\x80", 0).len, 4);
}

}  // namespace
}  // namespace oxel
