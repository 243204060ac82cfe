/*
 * Tests the JSON reader and writer together. Inputs are parsed and written back compactly, with
 * number text kept byte for byte and the writer's escapes applied, and bad inputs must fail with a
 * message. Maps, find, deep nesting and escape detection at every offset each get their own
 * checks.
 */
#include "mcpserver/json.h"

#include <gtest/gtest.h>

namespace oxel::json {
namespace {

struct RoundTrip {
  std::string in;
  std::string want;  // compact re-written form
};

class JsonRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(JsonRoundTrip, WritesCompactKeepingNumbers) {
  auto v = parse(GetParam().in);
  // An assertion rather than an expectation, so a failed parse ends the test before *v is read.
  ASSERT_TRUE(v.has_value()) << GetParam().in << ": " << v.error().message();
  EXPECT_EQ(write(*v), GetParam().want) << "input: " << GetParam().in;
}

INSTANTIATE_TEST_SUITE_P(
    Table, JsonRoundTrip,
    testing::Values(
        RoundTrip{"1.50", "1.50"}, RoundTrip{" 1e2 ", "1e2"},
        RoundTrip{"-0", "-0"},
        RoundTrip{"123456789012345678901234567890",
                  "123456789012345678901234567890"},
        RoundTrip{"-1.5E-7", "-1.5E-7"},
        RoundTrip{R"({ "b" : [1, 2 ,{}], "a":null })", R"({"b":[1,2,{}],"a":null})"},
        RoundTrip{R"("a<b>&c")", R"("a\u003cb\u003e\u0026c")"},
        RoundTrip{"\"\u2028\u2029\"", R"("\u2028\u2029")"},
        RoundTrip{"\"\xff\"", R"("\ufffd")"},
        RoundTrip{R"("\u0001\n\t\"\\/")", R"("\u0001\n\t\"\\/")"},
        RoundTrip{R"("\b\f")", R"("\b\f")"},
        RoundTrip{R"("中文 é")", R"("中文 é")"},
        RoundTrip{R"("\ud83d\ude00")", "\"😀\""},
        RoundTrip{"\r\n true \r\n", "true"}));

class JsonRejects : public testing::TestWithParam<std::string> {};

TEST_P(JsonRejects, Fails) {
  auto v = parse(GetParam());
  EXPECT_FALSE(v.has_value()) << "input: " << GetParam();
  if (!v) {
    EXPECT_FALSE(v.error().message().empty());
  }
}

// Refused: nothing but blanks, an unclosed object, trailing commas, two values in a row, a leading
// zero, "1.", single quotes and a raw control byte inside a string.
INSTANTIATE_TEST_SUITE_P(Table, JsonRejects,
                         testing::Values("", "   ", "{", "[1,]", "{} {}",
                                         "nul", "01", "1.", "'a'",
                                         "{\"a\":1,}", "\"\x01\""));

TEST(Json, MapSortsByBytesAndKeepsLastDuplicate) {
  Value m = Value::map({{"type", "x"}, {"Z", 1}, {"é", 2}, {"a", 3}, {"a", 4}});
  // Byte order puts "Z" (0x5A) before "a" (0x61), and puts the two-byte "é" (first byte 0xC3)
  // after every ASCII key; of the two "a" members the later value 4 stays.
  EXPECT_EQ(write(m), R"({"Z":1,"a":4,"type":"x","é":2})");
}

TEST(Json, FindPrefersExactThenFolded) {
  auto v = parse(R"({"ID":1,"id":2,"Id":3})");
  ASSERT_TRUE(v);
  // The exact key "id" wins over "ID" and "Id"; in the second object there is no exact key, so the
  // last folded match, "Id" with 3, is returned.
  EXPECT_EQ(v->find("id")->numberText(), "2");
  auto w = parse(R"({"ID":1,"Id":3})");
  EXPECT_EQ(w->find("id")->numberText(), "3");
  EXPECT_EQ(w->find("missing"), nullptr);
  EXPECT_EQ(Value(1).find("id"), nullptr);
}

TEST(Json, DeepNestingWithinLimit) {
  std::string deep(5000, '[');
  deep += std::string(5000, ']');
  auto v = parse(deep);
  ASSERT_TRUE(v);
  // 5000 levels parse and write back as the very same text, since empty arrays have no separators.
  EXPECT_EQ(write(*v), deep);
}

}  // namespace
}  // namespace oxel::json

namespace oxel::json {
namespace {

// Long strings are scanned in blocks: a character that needs escaping must
// be found at every position, also right at and across block edges.
TEST(Json, EscapesFoundAtEveryPosition) {
  const std::pair<std::string, std::string> specials[] = {
      {"<", "\\u003c"}, {">", "\\u003e"}, {"&", "\\u0026"}, {"\"", "\\\""},
      {"\\", "\\\\"},   {"\n", "\\n"},    {"\x1f", "\\u001f"},
      {"\xff", "\\ufffd"}, {"\u2028", "\\u2028"}, {"é", "é"}};
  // Each special is put at every offset from 0 to 40 of forty "a"s, both ends included; "é" checks
  // that valid UTF-8 passes through unescaped.
  for (const auto& [raw, escaped] : specials) {
    for (size_t pos = 0; pos <= 40; ++pos) {
      std::string in(40, 'a');
      in.insert(pos, raw);
      std::string want = "\"" + std::string(pos, 'a') + escaped +
                         std::string(40 - pos, 'a') + "\"";
      std::string got;
      writeString(got, in);
      ASSERT_EQ(got, want) << "character " << escaped << " at " << pos;
    }
  }
}

}  // namespace
}  // namespace oxel::json
