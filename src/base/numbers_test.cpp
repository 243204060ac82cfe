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

void PrintTo(const IntCase& c, std::ostream* os) { *os << "[" << c.in << "]"; }

class ParseIntTest : public testing::TestWithParam<IntCase> {};

TEST_P(ParseIntTest, WholeTextOnly) {
  EXPECT_EQ(parseInt64(GetParam().in), GetParam().want);
}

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

}  // namespace
}  // namespace oxel
