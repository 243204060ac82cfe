/*
 * Tests ParseServeArgs with a patterned random source and a file reader backed by a map, so every
 * outcome is known in advance. It covers option spelling, pairing and errors, and which token
 * source wins. It also covers random-source failure and short reads, the hex form, and finally the
 * real system source.
 */
#include "mcpserver/serveargs.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <regex>
#include <set>

#include "base/sysio.h"

namespace oxel::mcp {
namespace {

// Bytes 0x00, 0x11, ..., 0xff repeated: every nibble shows up in the hex.
Result<std::string> patterned(size_t n) {
  std::string out;
  // Byte i is (i % 16) * 0x11, so i = 10 gives 0xaa; 24 bytes run through one full cycle and then
  // 0x00 up to 0x77.
  for (size_t i = 0; i < n; ++i) out += static_cast<char>((i % 16) * 0x11);
  return out;
}

// The hex of 24 patterned bytes, which every generated token in these tests reads as.
const std::string kPatternToken =
    "00112233445566778899aabbccddeeff0011223344556677";

struct ArgsCase {
  std::string name;
  std::vector<std::string> args;
  std::string addr, path, token;  // expected on success
  bool generated = false;
  std::string err;  // expected error; empty for success
};

// Lets gtest name a failing case by its name field instead of dumping its bytes.
void PrintTo(const ArgsCase& c, std::ostream* os) { *os << c.name; }

class ServeArgsTest : public testing::TestWithParam<ArgsCase> {};

TEST_P(ServeArgsTest, Parses) {
  const ArgsCase& c = GetParam();
  // The RandomSource overload brings no file reader and no environment, so the token is either the
  // given one or the pattern.
  Result<ServeArgs> got = ParseServeArgs(c.args, "127.0.0.1:7611", patterned);
  if (!c.err.empty()) {
    // The streamed text is evaluated only when the assertion fails, that is when got holds a
    // value, so got->addr is valid there.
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

// The hint that every unknown-argument error ends with.
const std::string kUsage = "（serve 用法: serve --addr 127.0.0.1:7610 --token-file 文件）";
const std::string kDef = "127.0.0.1:7611";

// "value_looks_like_option" shows that a value is never read as an option. In "stray_after_pair",
// "x" stands where a name must be. "one_dash_names_two" shows that errors spell the option with
// two dashes.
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

// Where the token comes from when it is not on the command line: a file
// only its owner reads, or the environment, so that other users cannot see
// it in the process list.
struct SourceCase {
  std::string name;
  std::vector<std::string> args;
  std::optional<std::string> env;
  std::string token;  // expected on success; empty: generated
  std::string err;    // expected error; empty for success
};

void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

class TokenSourcesTest : public testing::TestWithParam<SourceCase> {};

TEST_P(TokenSourcesTest, PicksTheToken) {
  const SourceCase& c = GetParam();
  // readFile answers from this map: a listed name yields its text or its error, and any other name
  // fails as a missing file does.
  const std::map<std::string, Result<std::string>> files = {
      {"plain", "s3cret"},
      {"line", "s3cret\n"},
      {"crlf", " s3cret \r\n"},
      {"blank", "\n"},
      {"shared", fail("shared 可被其他用户访问")},
  };
  TokenSources sources{.random = patterned,
                       .readFile = [&](const std::string& path) -> Result<std::string> {
                         if (auto f = files.find(path); f != files.end()) return f->second;
                         return fail("open " + path + ": No such file or directory");
                       },
                       .env = c.env};
  Result<ServeArgs> got = ParseServeArgs(c.args, "h:1", sources);
  if (!c.err.empty()) {
    ASSERT_FALSE(got) << "token " << got->token;
    EXPECT_EQ(got.error().message(), c.err);
    return;
  }
  ASSERT_TRUE(got) << got.error().message();
  // An empty expected token means the patterned one, marked as generated.
  EXPECT_EQ(got->token, c.token.empty() ? kPatternToken : c.token);
  EXPECT_EQ(got->tokenGenerated, c.token.empty());
}

// "missing_file" fails even though the environment is set, since a failing file never falls back
// to it; "blank_file" fails instead of generating.
INSTANTIATE_TEST_SUITE_P(
    Table, TokenSourcesTest,
    testing::Values(
        SourceCase{"file", {"--token-file", "plain"}, {}, "s3cret"},
        SourceCase{"file_line_break_cut", {"-token-file", "line"}, {}, "s3cret"},
        // Inner and leading blanks belong to the token; the end's do not.
        SourceCase{"file_crlf_cut", {"--token-file", "crlf"}, {}, " s3cret"},
        SourceCase{"file_beats_env", {"--token-file", "plain"}, "fromenv", "s3cret"},
        SourceCase{"flag_beats_env", {"--token", "t"}, "fromenv", "t"},
        SourceCase{"env", {}, "fromenv", "fromenv"},
        SourceCase{"empty_env_generates", {}, "", ""},
        SourceCase{"blank_file", {"--token-file", "blank"}, {}, "", "--token-file blank 为空"},
        SourceCase{"shared_file", {"--token-file", "shared"}, {}, "",
                   "--token-file: shared 可被其他用户访问"},
        SourceCase{"missing_file", {"--token-file", "nope"}, "fromenv", "",
                   "--token-file: open nope: No such file or directory"},
        SourceCase{"both", {"--token", "t", "--token-file", "plain"}, {}, "",
                   "--token 与 --token-file 只能给出一个"},
        SourceCase{"file_missing_value", {"--token-file"}, {}, "", "--token-file 缺少值"}));

TEST(ServeArgs, RandomSourceFailureIsWrapped) {
  // Every call fails, so parsing with no token must report the error under its prefix and keep it
  // as the cause.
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
    // One byte short: 23 bytes for the 24 asked.
    return std::string(n - 1, 'x');
  };
  EXPECT_FALSE(generateToken(shortSource));
}

TEST(ServeArgs, HexIsLowercaseHighNibbleFirst) {
  // The bytes 0x00, 0x0f, 0xf0, 0xab and 0x7f give "00", "0f", "f0", "ab" and "7f"; no bytes give
  // an empty string.
  EXPECT_EQ(hexLower(std::string("\x00\x0f\xf0\xab\x7f", 5)), "000ff0ab7f");
  EXPECT_EQ(hexLower(""), "");
}

TEST(ServeArgs, GeneratedTokensAreFreshHex) {
  const std::regex hex48("[0-9a-f]{48}");
  std::set<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    // The two-argument overload uses the system random source and reads kTokenEnv, so this test
    // expects that variable to be unset; if it were set, it would be taken as the token.
    Result<ServeArgs> got = ParseServeArgs({}, "h:1");
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_TRUE(std::regex_match(got->token, hex48)) << got->token;
    EXPECT_TRUE(got->tokenGenerated);
    seen.insert(got->token);
  }
  // Four calls, four different tokens.
  EXPECT_EQ(seen.size(), 4u);
}

}  // namespace
}  // namespace oxel::mcp
