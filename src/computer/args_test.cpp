#include "computer/args.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace oxel::computer {
namespace {

// A record with one field of every kind the tools use.
struct Rec {
  std::string text = "unset";
  int64_t integer = -7;
  std::optional<int64_t> opt;
  double num = -1;
  void read(ArgReader& r) {
    r.text("text", text).integer("int", integer).optInteger("opt", opt).number(
        "num", num);
  }
};

struct DecodeCase {
  std::string name;
  std::string raw;
  std::string err;  // empty: success; else a fragment of the message
  std::string text = "unset";
  int64_t integer = -7;
  std::optional<int64_t> opt;
  double num = -1;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, Decodes) {
  const DecodeCase& c = GetParam();
  auto got = decodeArgs<Rec>(c.raw);
  if (!c.err.empty()) {
    ASSERT_FALSE(got.has_value()) << c.raw;
    EXPECT_NE(got.error().message().find(c.err), std::string::npos)
        << got.error().message();
    return;
  }
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(got->text, c.text);
  EXPECT_EQ(got->integer, c.integer);
  EXPECT_EQ(got->opt, c.opt);
  EXPECT_EQ(got->num, c.num);
}

constexpr double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    All, DecodeTest,
    testing::Values(
        DecodeCase{"emptyObjectKeepsZeroValues", "{}", ""},
        DecodeCase{"nullIsEmpty", "null", ""},
        DecodeCase{"allFields",
                   R"({"text":"中文","int":-3,"opt":0,"num":0.25})", "", "中文",
                   -3, 0, 0.25},
        DecodeCase{"nullLeavesFields",
                   R"({"text":null,"int":null,"opt":null,"num":null})", ""},
        DecodeCase{"keysWithoutRegardToCase", R"({"TEXT":"a","Int":5,"oPt":6})",
                   "", "a", 5, 6},
        DecodeCase{"exactKeyWins", R"({"text":"exact","TEXT":"folded"})", "",
                   "exact"},
        DecodeCase{"exactKeyWinsWhateverTheOrder",
                   R"({"Text":"folded","text":"exact"})", "", "exact"},
        DecodeCase{"unknownKeysIgnored", R"({"other":[1,{"x":2}],"int":1})", "",
                   "unset", 1},
        DecodeCase{"int64Extremes",
                   R"({"int":-9223372036854775808,"opt":9223372036854775807})",
                   "", "unset", INT64_MIN, INT64_MAX},
        DecodeCase{"minusZero", R"({"int":-0})", "", "unset", 0},
        DecodeCase{"numberTakesAnyForm", R"({"num":1e2})", "", "unset", -7,
                   std::nullopt, 100},
        DecodeCase{"numberTakesIntegers", R"({"num":-3})", "", "unset", -7,
                   std::nullopt, -3},
        DecodeCase{"numberBeyondDoubleSaturates", R"({"num":1e999})", "",
                   "unset", -7, std::nullopt, kInf},
        DecodeCase{"numberBelowDoubleIsZero", R"({"num":1e-999})", "", "unset",
                   -7, std::nullopt, 0},
        DecodeCase{"intWithFraction", R"({"int":5.0})", "\"int\""},
        DecodeCase{"intWithHalf", R"({"opt":5.5})", "\"opt\""},
        DecodeCase{"intWithExponent", R"({"int":1e2})", "1e2"},
        DecodeCase{"intAsString", R"({"int":"5"})", "a string"},
        DecodeCase{"intAsBool", R"({"opt":true})", "a boolean"},
        DecodeCase{"intAboveRange", R"({"int":9223372036854775808})",
                   "9223372036854775808"},
        DecodeCase{"intBelowRange", R"({"opt":-9223372036854775809})",
                   "64-bit integer"},
        DecodeCase{"textAsNumber", R"({"text":12})", "must be a string"},
        DecodeCase{"textAsObject", R"({"text":{}})", "an object"},
        DecodeCase{"numberAsString", R"({"num":"0.5"})", "must be a number"},
        DecodeCase{"argumentsArray", "[1]", "JSON object"},
        DecodeCase{"argumentsString", R"("x")", "JSON object"},
        DecodeCase{"argumentsNumber", "3", "JSON object"},
        DecodeCase{"notJSON", "{", "offset"},
        DecodeCase{"foldedKeyWithBadValue", R"({"INT":"x"})", "\"int\""}),
    [](const auto& info) { return info.param.name; });

TEST(Decode, FirstFailureSticks) {
  // Both fields are wrong: the first in the record's order is reported and
  // nothing after it is read.
  auto got = decodeArgs<Rec>(R"({"num":"a","text":1})");
  ASSERT_FALSE(got.has_value());
  EXPECT_NE(got.error().message().find("\"text\""), std::string::npos);
}


}  // namespace
}  // namespace oxel::computer
