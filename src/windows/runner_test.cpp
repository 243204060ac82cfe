/*
 * Tests the runner with sh as the interpreter, so the tests run on POSIX. One table drives
 * runWithLimit and requireSuccess through trimming, exit codes and a signal, and checks exact
 * messages. Single tests cover start failures, the wrapped cause, the limit, the caller's deadline
 * and cancellation. A second table checks psSingleQuote. RunScriptTest has scripts print their own
 * path, mode and arguments, which shows how runScript passes them and that the file is gone after
 * a success, a failure or a kill; it also checks that an unwritable temporary folder runs nothing.
 */
#include "windows/runner.h"

#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "process/subprocess.h"
#include "base/format.h"

namespace oxel::computer {
namespace {

using namespace std::chrono_literals;

// One table row. exitCode is compared only when runWithLimit itself succeeded, so the signal row
// leaves it at 0.
struct RunCase {
  std::string name;
  std::string script;   // for sh -c
  bool ok;
  std::string text;     // output on success, the message on failure
  int exitCode = 0;     // of a run that finished
};

// Lets gtest name a failing row by its name instead of printing the struct's bytes.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class RunWithLimitTable : public testing::TestWithParam<RunCase> {};

TEST_P(RunWithLimitTable, OutputExitCodeAndMessage) {
  const RunCase& c = GetParam();
  // 10 s is far above every row's runtime, so only the signal row ends without finishing.
  auto run = runWithLimit(Context::background(), 10s, "sh", {"-c", c.script});
  if (run) {
    EXPECT_EQ(run->exitCode, c.exitCode);
  }
  // Going through requireSuccess lets one table cover both the raw exit code and the
  // success-or-message result.
  auto r = requireSuccess("sh", run);
  ASSERT_EQ(r.has_value(), c.ok) << (r ? *r : r.error().message());
  EXPECT_EQ(r ? *r : r.error().message(), c.text);
}

// Rows: leading and trailing CR, LF and spaces are trimmed while the inner CR LF stays; the
// Unicode row trims non-ASCII blanks too; stderr joins the output, and a zero exit still succeeds.
// A non-zero exit puts its full code and the trimmed output in the message, with an empty output
// part left empty. The last row kills its own shell. The lambda names each instance after its row.
INSTANTIATE_TEST_SUITE_P(
    Runner, RunWithLimitTable,
    testing::Values(
        RunCase{"TrimmedCrLf", "printf '\\r\\n\\n  a\\r\\nb \\r\\n'", true, "a\r\nb"},
        RunCase{"Empty", "true", true, ""},
        RunCase{"StderrWithZeroExitSucceeds", "echo oops >&2; echo fine", true, "oops\nfine"},
        RunCase{"UnicodeSpaceTrimmed", "printf '\\342\\200\\203x\\343\\200\\200'", true, "x"},
        RunCase{"NonZeroExitWithOutput", "echo ERR_NOWIN >&2; exit 3", false,
                "sh: exit status 3（输出: ERR_NOWIN）", 3},
        RunCase{"NonZeroExitWithoutOutput", "exit 1", false, "sh: exit status 1（输出: ）", 1},
        RunCase{"FullExitCode", "echo x; exit 255", false, "sh: exit status 255（输出: x）", 255},
        RunCase{"KilledBySignal", "kill -KILL $$", false, "sh: signal 9（输出: ）"}),
    [](const auto& info) { return info.param.name; });

// A name found on no PATH cannot start. The message begins with the program, ends with an empty
// output part, and keeps the start error as its cause.
TEST(Runner, MissingProgramIsAStartFailure) {
  auto r = run(Context::background(), "oxel-missing-interpreter", {"-x"});
  ASSERT_FALSE(r.has_value());
  const std::string& m = r.error().message();
  EXPECT_EQ(m.rfind("oxel-missing-interpreter: ", 0), 0u) << m;
  EXPECT_TRUE(m.ends_with("（输出: ）")) << m;
  ASSERT_NE(r.error().cause(), nullptr);
}

// The message also holds the program and the output, but the cause holds only "exit status 4", so
// a caller can read the status without parsing.
TEST(Runner, ExitStatusIsTheWrappedCause) {
  auto r = requireSuccess("sh", runWithLimit(Context::background(), 10s, "sh", {"-c", "exit 4"}));
  ASSERT_FALSE(r.has_value());
  ASSERT_NE(r.error().cause(), nullptr);
  EXPECT_EQ(r.error().cause()->message(), "exit status 4");
}

// A 300 ms limit must end a 30 s sleep. Finishing in under 5 s shows the kill, and the message
// keeps "partial", printed before the kill, along with the deadline kind.
TEST(Runner, LimitKillsAndKeepsWhatWasPrinted) {
  const auto start = Clock::now();
  auto r = runWithLimit(Context::background(), 300ms, "sh", {"-c", "echo partial; sleep 30"});
  EXPECT_LT(Clock::now() - start, 5s);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is(ErrorKind::kDeadlineExceeded));
  EXPECT_EQ(r.error().message(), "sh: context deadline exceeded（输出: partial）");
}

// run carries the 15-second limit, yet the caller's 200 ms deadline ends it, which shows that the
// shorter of the two wins.
TEST(Runner, CallerDeadlineEndsSoonerThanTheLimit) {
  const auto start = Clock::now();
  auto r = run(Context::background().withTimeout(200ms), "sh", {"-c", "sleep 30"});
  EXPECT_LT(Clock::now() - start, 5s);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is(ErrorKind::kDeadlineExceeded));
}

TEST(Runner, CancellationKills) {
  Context ctx = Context::background().withCancel();
  // The thread cancels its copy of ctx after 200 ms, and the run passed the other copy must see
  // it. The jthread joins at the end of scope, after run returns.
  std::jthread canceller([ctx] {
    std::this_thread::sleep_for(200ms);
    ctx.cancel();
  });
  auto r = run(ctx, "sh", {"-c", "sleep 30"});
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is(ErrorKind::kCancelled));
  EXPECT_EQ(r.error().message(), "sh: context canceled（输出: ）");
}

struct QuoteCase {
  std::string in, out;
};

void PrintTo(const QuoteCase& c, std::ostream* os) { *os << c.in; }

class PsSingleQuoteTable : public testing::TestWithParam<QuoteCase> {};

TEST_P(PsSingleQuoteTable, DoublesEverySingleQuote) {
  EXPECT_EQ(psSingleQuote(GetParam().in), GetParam().out);
}

// Rows: empty stays empty; double quotes, $ and the backtick are untouched; each of U+2018..U+201B
// is doubled; a run of quotes doubles one by one; multi-byte text around a quote is kept whole.
INSTANTIATE_TEST_SUITE_P(
    Runner, PsSingleQuoteTable,
    testing::Values(QuoteCase{"", ""}, QuoteCase{"plain \"double\" $x `t", "plain \"double\" $x `t"},
                    QuoteCase{"it's can't won't", "it''s can''t won''t"},
                    QuoteCase{"\u2018a\u2019b\u201ac\u201bd", "\u2018\u2018a\u2019\u2019b\u201a\u201ac\u201b\u201bd"},
                    QuoteCase{"''", "''''"},
                    QuoteCase{"中文'😀", "中文''😀"},
                    // U+201C is a double quotation mark: unchanged.
                    QuoteCase{"\u201cq\u201d", "\u201cq\u201d"},
                    // An invalid byte is kept as it is.
                    QuoteCase{"a\xff'", "a\xff''"}));

// Script files run by sh as the interpreter: the script prints its own
// path, mode and arguments, so the test can check the file is gone after.
class RunScriptTest : public testing::Test {
 protected:
  // Prints $0 (the script path), the file mode in octal, and each argument in brackets, so spaces
  // and leading dashes stay visible: three lines in all.
  static constexpr std::string_view kIntrospect =
      "printf '%s\\n' \"$0\"; stat -c %a \"$0\"; printf '[%s]' \"$@\"; echo\n";

  Result<std::string> runIt(std::string_view script,
                            const std::vector<std::string>& args,
                            const Context& ctx = Context::background()) {
    // The one-element command {"sh"} gives sh <path> args, and requireSuccess turns any non-zero
    // exit into an error.
    return requireSuccess("sh", runScript(ctx, 10s, {"sh"}, ".sh", script, args));
  }
};

TEST_F(RunScriptTest, PassesPathAndArgumentsAndRemovesTheFile) {
  // Arguments with a space, a leading dash and a leading equals sign must each arrive as one word.
  auto r = runIt(kIntrospect, {"a b", "-c", "=x"});
  ASSERT_TRUE(r.has_value()) << r.error().message();
  auto lines = split(*r, "\n");
  ASSERT_EQ(lines.size(), 3u) << *r;
  // The file is named oxel-computer-<digits>.sh, was created with mode 600, and no longer exists
  // once runScript returns.
  EXPECT_TRUE(std::regex_match(std::string(lines[0]),
                               std::regex(R"(.*/oxel-computer-\d+\.sh)")));
  EXPECT_EQ(lines[1], "600");
  EXPECT_EQ(lines[2], "[a b][-c][=x]");
  EXPECT_FALSE(std::filesystem::exists(std::string(lines[0])));
}

TEST_F(RunScriptTest, WritesTheTextUnchanged) {
  // CR LF and non-ASCII text must reach the file byte for byte; the script prints its own first
  // three bytes in hex.
  const std::string text = "# 中文 'q' \"d\"\r\nprintf %s \"$(head -c 3 \"$0\" | od -An -tx1 | tr -d ' ')\"\n";
  auto r = runIt(text, {});
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(*r, "2320e4");  // "# " and the first byte of 中: no BOM
}

TEST_F(RunScriptTest, RemovesTheFileAfterFailure) {
  auto r = runIt("echo \"$0\"; exit 6", {});
  ASSERT_FALSE(r.has_value());
  const std::string& m = r.error().message();
  const size_t at = m.find("（输出: ");
  ASSERT_NE(at, std::string::npos);
  // The script echoes its path, which lands between the output marker and the closing bracket. The
  // offsets use the UTF-8 byte lengths of the marker and the bracket to cut out exactly the path.
  const std::string path = m.substr(at + std::string("（输出: ").size(),
                                    m.size() - at - std::string("（输出: ").size() -
                                        std::string("）").size());
  EXPECT_EQ(m.rfind("sh: exit status 6", 0), 0u);
  EXPECT_FALSE(path.empty());
  EXPECT_FALSE(std::filesystem::exists(path)) << path;
}

TEST_F(RunScriptTest, RemovesTheFileAfterAKill) {
  // The path goes into a marker file passed as $1, because a killed run's error is checked here
  // only for its kind. The marker is removed after reading.
  const std::string marker = tempFile("path");
  auto r = runIt("echo \"$0\" > \"$1\"; sleep 30", {marker},
                 Context::background().withTimeout(300ms));
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is(ErrorKind::kDeadlineExceeded));
  auto path = readFile(marker);
  ASSERT_TRUE(path.has_value());
  std::string p(trimSpace(*path));
  (void)removeFile(marker);
  EXPECT_FALSE(p.empty());
  EXPECT_FALSE(std::filesystem::exists(p)) << p;
}

TEST_F(RunScriptTest, AWriteFailureRunsNothing) {
  // TMPDIR is process-wide, so it is restored right after the run. The failure must come from
  // creating the file, before sh starts.
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  ::setenv("TMPDIR", "/nonexistent-oxel-dir", 1);
  auto r = runIt("exit 0", {});
  if (old) ::setenv("TMPDIR", saved.c_str(), 1); else ::unsetenv("TMPDIR");
  ASSERT_FALSE(r.has_value());
  // The error starts with "create" and the missing folder, showing that writeTempFile's error is
  // returned unchanged.
  EXPECT_EQ(r.error().message().rfind("create /nonexistent-oxel-dir/oxel-", 0), 0u)
      << r.error().message();
}

TEST(Runner, FileCommandBypassesTheExecutionPolicyForThatProcessOnly) {
  EXPECT_EQ(psFileCommand(),
            (std::vector<std::string>{"powershell", "-NoProfile", "-NonInteractive",
                                      "-ExecutionPolicy", "Bypass", "-File"}));
}

}  // namespace
}  // namespace oxel::computer
