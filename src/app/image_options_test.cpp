/*
 * Checks takeImageLimits with a table of argument lists: the limits that come out, with the
 * defaults 1,000,000 and 8000 where an option is absent, and the arguments left for the mode's
 * parser; then checks that each bad value fails with a message naming the option.
 */
#include "app/image_options.h"

#include <gtest/gtest.h>

namespace oxel::app {
namespace {

using Args = std::vector<std::string>;

struct Case {
  const char* name;
  Args args;
  size_t from;
  computer::ImageLimits want;
  Args rest;  // what the mode's own parser gets
};

class TakeImageLimits : public testing::TestWithParam<Case> {};

TEST_P(TakeImageLimits, TakesOnlyItsOwnOptions) {
  const Case& c = GetParam();
  Args args = c.args;
  auto got = takeImageLimits(args, c.from);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, c.want);
  EXPECT_EQ(args, c.rest);
}

// "amongServeOptions" starts at 1 to skip the mode word and keeps --addr and --token;
// "notPastTheEnd" shows nothing after "--" is taken; "othersUntouched" shows a longer name such as
// --image-budgets is no match.
INSTANTIATE_TEST_SUITE_P(
    Table, TakeImageLimits,
    testing::Values(
        Case{"defaults", {}, 0, {1'000'000, 8000}, {}},
        Case{"bothSeparate", {"--image-budget", "2000000", "--image-max-edge", "4096"}, 0,
             {2'000'000, 4096}, {}},
        Case{"equalsAndOneDash", {"-image-budget=0", "--image-max-edge=0"}, 0, {0, 0}, {}},
        Case{"amongServeOptions",
             {"serve", "--addr", "127.0.0.1:1", "--image-budget", "50000", "--token", "t"}, 1,
             {50'000, 8000}, {"serve", "--addr", "127.0.0.1:1", "--token", "t"}},
        Case{"lastWins", {"--image-max-edge", "100", "--image-max-edge=200"}, 0,
             {1'000'000, 200}, {}},
        Case{"notPastTheEnd", {"--", "--image-budget", "5"}, 0, {1'000'000, 8000},
             {"--", "--image-budget", "5"}},
        Case{"othersUntouched", {"-h", "--image-budgets", "1"}, 0, {1'000'000, 8000},
             {"-h", "--image-budgets", "1"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TakeImageLimits, BadValuesNameTheOption) {
  // Values under the minimum (10000 for the budget, 64 for the edge), negative numbers and numbers
  // with units all fail with the same message, quoting the value given.
  const std::vector<std::pair<Args, std::string>> cases = {
      {{"--image-budget"}, "--image-budget 缺少值"},
      {{"--image-budget", "9999"},
       "--image-budget 的值须为 0（不限）或不小于 10000 的整数，收到 \"9999\""},
      {{"--image-max-edge=63"},
       "--image-max-edge 的值须为 0（不限）或不小于 64 的整数，收到 \"63\""},
      {{"--image-max-edge", "-5"},
       "--image-max-edge 的值须为 0（不限）或不小于 64 的整数，收到 \"-5\""},
      {{"--image-budget=1MB"},
       "--image-budget 的值须为 0（不限）或不小于 10000 的整数，收到 \"1MB\""},
  };
  // The pair is copied per case because takeImageLimits edits the vector it gets.
  for (auto [args, want] : cases) {
    auto got = takeImageLimits(args, 0);
    ASSERT_FALSE(got) << want;
    EXPECT_EQ(got.error().message(), want);
  }
}

}  // namespace
}  // namespace oxel::app
