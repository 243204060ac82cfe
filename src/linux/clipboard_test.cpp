// The Latin-1 form of texts that X calls STRING.
// gtest first: the X headers define None.
#include <gtest/gtest.h>

#include "linux/clipboard.h"

namespace oxel::computer::x11 {
namespace {

using namespace std::string_literals;

TEST(Latin1, ConvertsToUtf8) {
  const struct {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"plain\r\n\t ", "plain\r\n\t "},
      {"caf\xe9", "café"},
      {"\xa0\xff", "\u00a0ÿ"},
      {"a\0b"s, "a\0b"s},
  };
  for (const auto& c : cases) EXPECT_EQ(latin1ToUtf8(c.in), c.want) << c.in;
}

TEST(Latin1, ConvertsFromUtf8OnlyWhatItCanHold) {
  const struct {
    std::string in;
    std::optional<std::string> want;
  } cases[] = {
      {"", ""},
      {"café ÿ", "caf\xe9 \xff"},
      {"  blanks \n", "  blanks \n"},
      {"中文", std::nullopt},
      {"price: €1", std::nullopt},  // U+20AC is beyond Latin-1
      {"caf\xe9", std::nullopt},    // Latin-1 already: not UTF-8
      {"\xef\xbf\xbd", std::nullopt},  // a real U+FFFD
  };
  for (const auto& c : cases) EXPECT_EQ(utf8ToLatin1(c.in), c.want) << c.in;
}

TEST(Latin1, EveryByteSurvivesTheRoundTrip) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(utf8ToLatin1(latin1ToUtf8(all)), all);
}

}  // namespace
}  // namespace oxel::computer::x11
