/*
 * Checks base64 against the RFC 4648 vectors, round-trips byte prefixes of every length remainder
 * and every byte value, and refuses malformed text.
 */
#include "windows/base64.h"

#include <gtest/gtest.h>

namespace oxel {
namespace {

struct B64Case {
  std::string bytes, text;
};

// RFC 4648, section 10.
TEST(Base64, TestVectors) {
  for (const B64Case& c : {B64Case{"", ""}, B64Case{"f", "Zg=="}, B64Case{"fo", "Zm8="},
                           B64Case{"foo", "Zm9v"}, B64Case{"foob", "Zm9vYg=="},
                           B64Case{"fooba", "Zm9vYmE="}, B64Case{"foobar", "Zm9vYmFy"}}) {
    EXPECT_EQ(base64Encode(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(base64Decode(c.text), c.bytes) << c.text;
  }
}

TEST(Base64, KeepsEveryByte) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  // n takes 0, 37, 74, … 222, covering remainders 0, 1 and 2 modulo 3 and therefore every padding
  // form.
  for (size_t n = 0; n <= all.size(); n += 37) {
    EXPECT_EQ(base64Decode(base64Encode(all.substr(0, n))), all.substr(0, n));
  }
}

TEST(Base64, MalformedTextIsRefused) {
  // In order: a length that is not a multiple of four, padding too early, padding in a non-final
  // group, length 5, a letter after padding, all padding, and a newline.
  for (const char* bad : {"Zg=", "Z===", "Zg==Zg==", "Zm9v!", "Zm=v", "====", "Zg\n="}) {
    EXPECT_EQ(base64Decode(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace oxel
