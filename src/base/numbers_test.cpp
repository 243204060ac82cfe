/*
 * Checks parseInt64 on a table of accepted and refused texts, and the wrap helpers on cases whose
 * wrapped results are worked out by hand, each table run as a parameterized gtest suite.
 */
#include "base/numbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace oxel {
namespace {

struct IntCase {
  std::string in;
  std::optional<int64_t> want;
};

// gtest prints a failing parameter with this; the brackets make leading and trailing blanks in the
// input visible.
void PrintTo(const IntCase& c, std::ostream* os) { *os << "[" << c.in << "]"; }

class ParseIntTest : public testing::TestWithParam<IntCase> {};

TEST_P(ParseIntTest, WholeTextOnly) {
  EXPECT_EQ(parseInt64(GetParam().in), GetParam().want);
}

// Both 64-bit limits parse and one past each does not; a sign alone, double signs, blanks,
// decimals, exponents, hex and full-width digits are refused.
INSTANTIATE_TEST_SUITE_P(
    All, ParseIntTest,
    testing::Values(IntCase{"0", 0}, IntCase{"42", 42}, IntCase{"+42", 42},
                    IntCase{"-42", -42}, IntCase{"007", 7}, IntCase{"+0", 0},
                    IntCase{"9223372036854775807", INT64_MAX},
                    IntCase{"-9223372036854775808", INT64_MIN},
                    IntCase{"9223372036854775808", std::nullopt},
                    IntCase{"-9223372036854775809", std::nullopt},
                    IntCase{"", std::nullopt}, IntCase{"+", std::nullopt},
                    IntCase{"-", std::nullopt}, IntCase{"+-1", std::nullopt},
                    IntCase{"--1", std::nullopt}, IntCase{" 1", std::nullopt},
                    IntCase{"1 ", std::nullopt}, IntCase{"1.0", std::nullopt},
                    IntCase{"1e3", std::nullopt}, IntCase{"0x10", std::nullopt},
                    IntCase{"１２", std::nullopt}));

struct WrapCase {
  int64_t a, b, sum, difference, product;
};

class WrapTest : public testing::TestWithParam<WrapCase> {};

// Checked against the same operations on unsigned 64-bit values, which
// wrap by definition.
TEST_P(WrapTest, WrapsLikeUnsigned) {
  const WrapCase& c = GetParam();
  EXPECT_EQ(wrapAdd(c.a, c.b), c.sum);
  EXPECT_EQ(wrapSub(c.a, c.b), c.difference);
  EXPECT_EQ(wrapMul(c.a, c.b), c.product);
}

// Worked rows: INT64_MAX + 1 wraps to INT64_MIN; INT64_MAX * 2 is 2^64 - 2, read as signed -2;
// INT64_MIN * -1 stays INT64_MIN because its negation does not fit in 64 bits.
INSTANTIATE_TEST_SUITE_P(
    All, WrapTest,
    testing::Values(WrapCase{2, 3, 5, -1, 6},
                    WrapCase{INT64_MAX, 1, INT64_MIN, INT64_MAX - 1, INT64_MAX},
                    WrapCase{INT64_MIN, -1, INT64_MAX, INT64_MIN + 1, INT64_MIN},
                    WrapCase{INT64_MAX, 2, INT64_MIN + 1, INT64_MAX - 2, -2},
                    WrapCase{-5, -7, -12, 2, 35}));

}  // namespace
}  // namespace oxel
