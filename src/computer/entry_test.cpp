#include "computer/entry.h"

#include <gtest/gtest.h>

namespace oxel::computer {
namespace {

struct FlagCase {
  std::vector<std::string> args;
  std::optional<int> exit;
  std::string err;
};

void PrintTo(const FlagCase& c, std::ostream* os) {
  for (const auto& a : c.args) *os << "[" << a << "]";
}

class FlagTest : public testing::TestWithParam<FlagCase> {};

TEST_P(FlagTest, ParsesLikeTheStandardParser) {
  FlagOutcome got = parseStdioFlags(GetParam().args);
  EXPECT_EQ(got.exitCode, GetParam().exit);
  EXPECT_EQ(got.stderrText, GetParam().err);
}

const std::string kUsage = "Usage of oxel-computer:\n";

INSTANTIATE_TEST_SUITE_P(
    Table, FlagTest,
    testing::Values(
        FlagCase{{}, std::nullopt, ""},
        FlagCase{{"-h"}, 0, kUsage},
        FlagCase{{"--help"}, 0, kUsage},
        FlagCase{{"-help=x"}, 0, kUsage},
        FlagCase{{"--h=1"}, 0, kUsage},
        FlagCase{{"-v"}, 2, "flag provided but not defined: -v\n" + kUsage},
        FlagCase{{"--verbose=3"}, 2, "flag provided but not defined: -verbose\n" + kUsage},
        FlagCase{{"---x"}, 2, "bad flag syntax: ---x\n" + kUsage},
        FlagCase{{"-=x"}, 2, "bad flag syntax: -=x\n" + kUsage},
        FlagCase{{"--=x"}, 2, "bad flag syntax: --=x\n" + kUsage},
        FlagCase{{"foo", "-v"}, std::nullopt, ""},
        FlagCase{{"Serve", "-v"}, std::nullopt, ""},
        FlagCase{{"-", "-v"}, std::nullopt, ""},
        FlagCase{{"--", "-v"}, std::nullopt, ""},
        FlagCase{{"-h", "-v"}, 0, kUsage},
        FlagCase{{"-v", "-h"}, 2, "flag provided but not defined: -v\n" + kUsage}));

TEST(Entry, ServerIsNamedAndVersioned) {
  auto s = newServer();
  EXPECT_EQ(s->name(), "oxel-computer");
  EXPECT_EQ(s->version(), kVersion);
  EXPECT_EQ(fatalLine(Error("--addr 缺少值")), "oxel-computer: --addr 缺少值\n");
}

}  // namespace
}  // namespace oxel::computer
