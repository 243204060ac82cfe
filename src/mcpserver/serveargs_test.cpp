#include "mcpserver/serveargs.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "base/sysio.h"

namespace oxel::mcp {
namespace {

// Bytes 0x00, 0x11, ..., 0xff repeated: every nibble shows up in the hex.
Result<std::string> patterned(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += static_cast<char>((i % 16) * 0x11);
  return out;
}

const std::string kPatternToken =
    "00112233445566778899aabbccddeeff0011223344556677";

struct ArgsCase {
  std::string name;
  std::vector<std::string> args;
  std::string addr, path, token;  // expected on success
  bool generated = false;
  std::string err;  // expected error; empty for success
};

void PrintTo(const ArgsCase& c, std::ostream* os) { *os << c.name; }

class ServeArgsTest : public testing::TestWithParam<ArgsCase> {};

TEST_P(ServeArgsTest, Parses) {
  const ArgsCase& c = GetParam();
  Result<ServeArgs> got = ParseServeArgs(c.args, "127.0.0.1:7611", patterned);
  if (!c.err.empty()) {
    ASSERT_FALSE(got) << "addr " << got->addr;
    EXPECT_EQ(got.error().message(), c.err);
    return;
  }
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->addr, c.addr);
  EXPECT_EQ(got->path, c.path);
  EXPECT_EQ(got->token, c.token);
  EXPECT_EQ(got->tokenGenerated, c.generated);
}

const std::string kUsage = "（serve 用法: serve --addr 127.0.0.1:7610 --token xxx）";
const std::string kDef = "127.0.0.1:7611";

INSTANTIATE_TEST_SUITE_P(
    Table, ServeArgsTest,
    testing::Values(
        ArgsCase{"none", {}, kDef, "/mcp", kPatternToken, true},
        ArgsCase{"path_gets_slash", {"--path", "mcp"}, kDef, "/mcp", kPatternToken, true},
        ArgsCase{"empty_path_is_root", {"--path", ""}, kDef, "/", kPatternToken, true},
        ArgsCase{"path_kept", {"-path", "/a/b/"}, kDef, "/a/b/", kPatternToken, true},
        ArgsCase{"one_dash_addr", {"-addr", "0.0.0.0:9000"}, "0.0.0.0:9000", "/mcp", kPatternToken, true},
        ArgsCase{"two_dash_addr", {"--addr", "0.0.0.0:9000"}, "0.0.0.0:9000", "/mcp", kPatternToken, true},
        ArgsCase{"token_given", {"-token", "s3cret"}, kDef, "/mcp", "s3cret"},
        ArgsCase{"empty_token_generates", {"--token", ""}, kDef, "/mcp", kPatternToken, true},
        ArgsCase{"value_looks_like_option", {"--token", "--addr"}, kDef, "/mcp", "--addr"},
        ArgsCase{"later_wins", {"--addr", "a:1", "-addr", "b:2", "--path", "x", "--path", "y"}, "b:2", "/y", kPatternToken, true},
        ArgsCase{"all_three", {"--token", "t", "--path", "/p", "--addr", ":80"}, ":80", "/p", "t"},
        ArgsCase{"addr_equals", {"--addr=0.0.0.0:9000"}, "", "", "", false,
                 "未知参数 \"--addr=0.0.0.0:9000\"" + kUsage},
        ArgsCase{"three_dashes", {"---addr", "x"}, "", "", "", false, "未知参数 \"---addr\"" + kUsage},
        ArgsCase{"capital", {"--Addr", "x"}, "", "", "", false, "未知参数 \"--Addr\"" + kUsage},
        ArgsCase{"positional", {"extra"}, "", "", "", false, "未知参数 \"extra\"" + kUsage},
        ArgsCase{"quoted_escapes", {"a\"\t\\中"}, "", "", "", false,
                 "未知参数 \"a\\\"\\t\\\\中\"" + kUsage},
        ArgsCase{"stray_after_pair", {"--token", "t", "x"}, "", "", "", false, "未知参数 \"x\"" + kUsage},
        ArgsCase{"addr_missing", {"--addr"}, "", "", "", false, "--addr 缺少值"},
        ArgsCase{"one_dash_names_two", {"-path"}, "", "", "", false, "--path 缺少值"},
        ArgsCase{"token_missing_last", {"--addr", "x:1", "-token"}, "", "", "", false, "--token 缺少值"}));

TEST(ServeArgs, RandomSourceFailureIsWrapped) {
  auto broken = [](size_t) -> Result<std::string> { return fail("no entropy"); };
  Result<ServeArgs> got = ParseServeArgs({}, "h:1", broken);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "生成随机 token: no entropy");
  ASSERT_NE(got.error().cause(), nullptr);
  EXPECT_EQ(got.error().cause()->message(), "no entropy");
  // A given token needs no randomness at all.
  EXPECT_TRUE(ParseServeArgs({"--token", "t"}, "h:1", broken));
}

TEST(ServeArgs, ShortRandomReadIsRefused) {
  auto shortSource = [](size_t n) -> Result<std::string> {
    return std::string(n - 1, 'x');
  };
  EXPECT_FALSE(generateToken(shortSource));
}

TEST(ServeArgs, HexIsLowercaseHighNibbleFirst) {
  EXPECT_EQ(hexLower(std::string("\x00\x0f\xf0\xab\x7f", 5)), "000ff0ab7f");
  EXPECT_EQ(hexLower(""), "");
}

TEST(ServeArgs, GeneratedTokensAreFreshHex) {
  const std::regex hex48("[0-9a-f]{48}");
  std::set<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    Result<ServeArgs> got = ParseServeArgs({}, "h:1");
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_TRUE(std::regex_match(got->token, hex48)) << got->token;
    EXPECT_TRUE(got->tokenGenerated);
    seen.insert(got->token);
  }
  EXPECT_EQ(seen.size(), 4u);
}

}  // namespace
}  // namespace oxel::mcp
