#include "windows/scriptrun.h"

#include <gtest/gtest.h>

#include "base/format.h"
#include "windows/lines.h"

namespace oxel::computer {
namespace {

struct AckCase {
  std::string name, output;
  std::optional<std::string> rest;  // nothing: refused as unacknowledged
};

void PrintTo(const AckCase& c, std::ostream* os) { *os << c.name; }

class Acknowledged : public testing::TestWithParam<AckCase> {};

// The acknowledgement line is required and taken out; the rest stays.
TEST_P(Acknowledged, RequiredAndTakenOut) {
  const AckCase& c = GetParam();
  auto r = acknowledged(c.output);
  if (!c.rest) {
    ASSERT_FALSE(r.has_value()) << *r;
    EXPECT_NE(r.error().message().find(cat("（输出: ", c.output, "）")), std::string::npos);
    EXPECT_NE(r.error().message().find(interpreterPath()), std::string::npos);
    return;
  }
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(*r, *c.rest);
}

const std::string kAck(lines::kActed);

INSTANTIATE_TEST_SUITE_P(
    Outputs, Acknowledged,
    testing::Values(AckCase{"Alone", kAck, ""}, AckCase{"CrLf", kAck + "\r\n", ""},
                    AckCase{"BeforeAnOutcome", kAck + "\r\npressed", "pressed"},
                    AckCase{"AfterOtherLines", "warning\r\n" + kAck, "warning"},
                    AckCase{"Empty", "", std::nullopt},
                    AckCase{"OtherTextOnly", "pressed", std::nullopt},
                    AckCase{"TokenInsideALine", "say " + kAck, std::nullopt},
                    AckCase{"TokenPrefix", kAck + "X", std::nullopt}),
    [](const auto& i) { return i.param.name; });

TEST(Acknowledged, KeepsAFailureAsItIs) {
  auto r = acknowledged(fail(Error("boom", ErrorKind::kChanged)));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "boom");
  EXPECT_TRUE(r.error().is(ErrorKind::kChanged));
}

struct KindCase {
  std::string name, output;
  int exitCode;
  ErrorKind kind;
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class RefusalKinds : public testing::TestWithParam<KindCase> {};

// The token and its exit code together make the kind; either alone does not.
TEST_P(RefusalKinds, FromTokenAndExitCode) {
  const KindCase& c = GetParam();
  const RunOutput out{.text = c.output, .exitCode = c.exitCode};
  EXPECT_EQ(refusalKind(out), c.kind);
  auto r = scriptOutcome(out);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(),
            "powershell: exit status " + std::to_string(c.exitCode) + "（输出: " + c.output + "）");
  EXPECT_TRUE(r.error().is(c.kind));
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, RefusalKinds,
    testing::Values(
        KindCase{"NoWindow", "ERR_NOWIN", 3, ErrorKind::kNotFound},
        KindCase{"NoProcess", "ERR_NOPROC", 3, ErrorKind::kNotFound},
        KindCase{"ChangedGone", "ERR_CHANGED element gone", 4, ErrorKind::kChanged},
        KindCase{"ChangedName", "ERR_CHANGED name=保存", 4, ErrorKind::kChanged},
        KindCase{"NoValuePattern", "ERR_NOACTION no value pattern", 5, ErrorKind::kUnsupported},
        KindCase{"BadAction", "ERR_BADACTION", 6, ErrorKind::kOther},
        KindCase{"ActionFailed", "ERR_ACTIONFAILED Operation is not valid", 7, ErrorKind::kOther},
        KindCase{"NoRect", "ERR_NORECT element has no rectangle", 8, ErrorKind::kChanged},
        KindCase{"TokenWithOtherCode", "ERR_CHANGED element gone", 1, ErrorKind::kOther},
        KindCase{"CodeWithoutToken", "Exception calling FindAll", 4, ErrorKind::kOther},
        KindCase{"OtherToken", "ERR_NOWIN", 4, ErrorKind::kOther},
        KindCase{"Plain", "boom", 1, ErrorKind::kOther},
        KindCase{"Empty", "", 3, ErrorKind::kOther}),
    [](const auto& info) { return info.param.name; });

struct DetailCase {
  std::string name, output;
  int exitCode;
  std::optional<std::string> detail;  // nothing: no refusal
};

void PrintTo(const DetailCase& c, std::ostream* os) { *os << c.name; }

class RefusalDetails : public testing::TestWithParam<DetailCase> {};

TEST_P(RefusalDetails, TheRestOfTheTokensLine) {
  const DetailCase& c = GetParam();
  const RunOutput out{.text = c.output, .exitCode = c.exitCode};
  const auto r = refusalOf(out);
  ASSERT_EQ(r.has_value(), c.detail.has_value());
  if (!r) return;
  EXPECT_EQ(r->detail, *c.detail);
  EXPECT_EQ(r->kind, refusalKind(out));
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, RefusalDetails,
    testing::Values(
        DetailCase{"Gone", "ERR_CHANGED element gone", 4, "element gone"},
        DetailCase{"Name", "ERR_CHANGED name=保存 a b", 4, "name=保存 a b"},
        DetailCase{"TokenAlone", "ERR_NOPROC", 3, ""},
        DetailCase{"AfterOutput", "pressed\r\nERR_CHANGED role=Edit", 4, "role=Edit"},
        DetailCase{"UpToTheLineEnd", "ERR_ACTIONFAILED boom\r\n   at line 3", 7, "boom"},
        DetailCase{"NoRect", "ERR_NORECT element has no rectangle", 8,
                   "element has no rectangle"},
        DetailCase{"WrongCode", "ERR_CHANGED element gone", 1, std::nullopt},
        DetailCase{"Success", "ERR_CHANGED element gone", 0, std::nullopt},
        DetailCase{"NoToken", "Exception calling FindAll", 4, std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(ScriptOutcome, SuccessIsTheOutput) {
  auto r = scriptOutcome(RunOutput{.text = "pressed", .exitCode = 0});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, "pressed");
  // Exit 0 wins over a token in the output.
  EXPECT_EQ(scriptOutcome(RunOutput{.text = "ERR_CHANGED", .exitCode = 0}).value(),
            "ERR_CHANGED");
}

TEST(ScriptOutcome, ARunErrorPassesUnchanged) {
  auto r = scriptOutcome(std::unexpected(Error("powershell: killed（输出: ）",
                                               ErrorKind::kDeadlineExceeded)));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "powershell: killed（输出: ）");
  EXPECT_TRUE(r.error().is(ErrorKind::kDeadlineExceeded));
}

// The tokens the fake and the scripts print are the ones the table reads.
TEST(ScriptOutcome, RefusalTextsCarryTheirTokens) {
  EXPECT_EQ(lines::refusalText(lines::kChanged, "element gone"), "ERR_CHANGED element gone");
  EXPECT_EQ(lines::refusalText(lines::kBadAction, ""), "ERR_BADACTION");
}

}  // namespace
}  // namespace oxel::computer
