#include "windows/lenient.h"

#include <gtest/gtest.h>

namespace oxel::computer {
namespace {

struct LenientCase {
  std::string in;
  int64_t want;
};

void PrintTo(const LenientCase& c, std::ostream* os) { *os << "[" << c.in << "]"; }

class LenientInt64Table : public testing::TestWithParam<LenientCase> {};

TEST_P(LenientInt64Table, Reads) { EXPECT_EQ(lenientInt64(GetParam().in), GetParam().want); }

INSTANTIATE_TEST_SUITE_P(
    Rows, LenientInt64Table,
    testing::Values(LenientCase{"42", 42}, LenientCase{" -17\t", -17}, LenientCase{"+8", 8},
                    LenientCase{"\r\n7\r\n", 7}, LenientCase{"", 0}, LenientCase{"-", 0},
                    LenientCase{"+", 0}, LenientCase{"12a", 0}, LenientCase{"1 2", 0},
                    LenientCase{"0x10", 0}, LenientCase{"1.5", 0}, LenientCase{"--1", 0},
                    LenientCase{"9223372036854775807", INT64_MAX},
                    LenientCase{"9223372036854775808", INT64_MAX},
                    LenientCase{"99999999999999999999999", INT64_MAX},
                    LenientCase{"-9223372036854775808", INT64_MIN},
                    LenientCase{"-9223372036854775809", INT64_MIN},
                    LenientCase{"-99999999999999999999999", INT64_MIN},
                    LenientCase{"99999999999999999999x", 0},
                    LenientCase{"\u3000" "5", 5}));

}  // namespace
}  // namespace oxel::computer
