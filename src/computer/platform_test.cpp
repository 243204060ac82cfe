#include "computer/platform.h"

#include <gtest/gtest.h>

namespace oxel::computer {
namespace {

std::vector<Display> twoDisplays(bool secondMain) {
  return {Display{.index = 0, .name = "A", .w = 100, .h = 50, .main = !secondMain},
          Display{.index = 1, .name = "B", .x = -100, .w = 100, .h = 50, .main = secondMain}};
}

TEST(PickDisplay, ChoosesByIndexOrMain) {
  EXPECT_EQ(pickDisplay(twoDisplays(true), std::nullopt)->index, 1);
  EXPECT_EQ(pickDisplay(twoDisplays(true), 0)->index, 0);
  auto none = twoDisplays(false);
  none[0].main = false;
  EXPECT_EQ(pickDisplay(none, std::nullopt)->index, 0);
}

TEST(PickDisplay, Errors) {
  EXPECT_EQ(pickDisplay({}, std::nullopt).error().message(), "未检测到显示器");
  for (int64_t bad : {int64_t{5}, int64_t{-1}, INT64_MIN}) {
    const Error e = pickDisplay(twoDisplays(false), bad).error();
    EXPECT_EQ(e.message(), "显示器编号 " + std::to_string(bad) + " 不存在");
    EXPECT_TRUE(e.is(ErrorKind::kNotFound));
  }
}

std::string pngHeader(uint32_t w, uint32_t h) {
  std::string b = "\x89PNG\r\n\x1a\n";
  b += std::string("\0\0\0\x0d", 4) + "IHDR";
  for (uint32_t v : {w, h}) {
    for (int s = 24; s >= 0; s -= 8) b += static_cast<char>((v >> s) & 0xFF);
  }
  return b;
}

TEST(PngSize, ReadsHeader) {
  auto s = pngSize(pngHeader(1920, 1080));
  EXPECT_TRUE(s.ok);
  EXPECT_EQ(s.w, 1920);
  EXPECT_EQ(s.h, 1080);
  auto big = pngSize(pngHeader(0xFFFFFFFFu, 1));
  EXPECT_EQ(big.w, 4294967295);
  auto zero = pngSize(pngHeader(0, 7));
  EXPECT_FALSE(zero.ok);
  EXPECT_EQ(zero.h, 7);
  EXPECT_FALSE(pngSize(pngHeader(1, 1).substr(0, 23)).ok);
  std::string notIhdr = pngHeader(1, 1);
  notIhdr[12] = 'X';
  EXPECT_FALSE(pngSize(notIhdr).ok);
}

struct ComboCase {
  std::string in;
  std::string err;  // empty: success
  bool ctrl, alt, win, shift;
  std::string key;
};

void PrintTo(const ComboCase& c, std::ostream* os) { *os << "[" << c.in << "]"; }

class ComboTest : public testing::TestWithParam<ComboCase> {};

TEST_P(ComboTest, Parses) {
  const ComboCase& c = GetParam();
  auto got = parseCombo(c.in);
  if (!c.err.empty()) {
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message(), c.err);
    return;
  }
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(got->ctrl, c.ctrl);
  EXPECT_EQ(got->alt, c.alt);
  EXPECT_EQ(got->win, c.win);
  EXPECT_EQ(got->shift, c.shift);
  EXPECT_EQ(got->key, c.key);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ComboTest,
    testing::Values(
        ComboCase{"Ctrl+Shift+T", "", true, false, false, true, "t"},
        ComboCase{"  shift+control+t ", "", true, false, false, true, "t"},
        ComboCase{"option+command+x", "", false, true, true, false, "x"},
        ComboCase{"ctrl+ctrl+a", "", true, false, false, false, "a"},
        ComboCase{"ctrl+", "", true, false, false, false, ""},
        ComboCase{"Enter", "", false, false, false, false, "enter"},
        ComboCase{"", "按键为空"}, ComboCase{"   ", "按键为空"},
        ComboCase{"+a", "按键为空"},
        ComboCase{"ctrl++", "未知修饰键 \"\""},
        ComboCase{"ctrl + c", "未知修饰键 \"ctrl \""},
        ComboCase{"Hyper+x", "未知修饰键 \"hyper\""}));

}  // namespace
}  // namespace oxel::computer
