/*
 * Tests the entry's pieces separately: the standard-stream option parser against a table of
 * arguments with their exit codes and messages, takeDesktopFlag against what remains of the
 * arguments, newServer's name and version over a fake back end, the fatal line's form, and
 * stopServing with a tool call that either obeys or ignores cancellation. Each test builds its own
 * arguments or server, so no state passes between tests.
 */
#include "app/entry.h"

#include "computer/fake_platform.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace oxel::app {
namespace {

// One table row: the arguments, the exit code parseStdioFlags must return (none when the process
// goes on) and the exact standard-error text.
struct FlagCase {
  std::vector<std::string> args;
  std::optional<int> exit;
  std::string err;
};

// Names a row in test output by its arguments, each in brackets, so that an empty argument still
// shows.
void PrintTo(const FlagCase& c, std::ostream* os) {
  for (const auto& a : c.args) *os << "[" << a << "]";
}

class FlagTest : public testing::TestWithParam<FlagCase> {};

TEST_P(FlagTest, ParsesLikeTheStandardParser) {
  FlagOutcome got = parseStdioFlags(GetParam().args);
  EXPECT_EQ(got.exitCode, GetParam().exit);
  EXPECT_EQ(got.stderrText, GetParam().err);
}

// Every outcome that ends the process ends its text with this usage line, so the failing cases
// append it after their error line.
const std::string kUsage = "Usage of oxel-computer:\n";

// Parsing stops at the first argument that is no option ("foo", "Serve", "-", "--"), so a later
// "-v" is never seen; the first option decides, so "-h" then "-v" exits 0 while "-v" then "-h"
// exits 2.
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

struct DesktopFlagCase {
  std::vector<std::string> args;
  bool serve;
  std::vector<std::string> rest;
  bool asked;
  std::optional<std::string> size;
};

// The option leaves the arguments wherever the mode's parser would meet
// it, and only there; the last one given wins.
TEST(Entry, TakesTheVirtualDesktopOptionOutOfTheOptions) {
  // The serve rows start at index 1 and search anywhere, as for the HTTP mode; the others start at
  // 0 and stop where parseStdioFlags would, so after "foo" or "--" the option stays. Near-miss
  // names such as "---virtual-desktop" and "--virtual-desktops" are never taken.
  const DesktopFlagCase cases[] = {
      {{}, false, {}, false, std::nullopt},
      {{"--virtual-desktop"}, false, {}, true, std::nullopt},
      {{"-virtual-desktop=800x600"}, false, {}, true, "800x600"},
      {{"--virtual-desktop="}, false, {}, true, ""},
      {{"-h", "--virtual-desktop", "-v"}, false, {"-h", "-v"}, true, std::nullopt},
      {{"--virtual-desktop=1x1", "--virtual-desktop=2x2"}, false, {}, true, "2x2"},
      {{"foo", "--virtual-desktop"}, false, {"foo", "--virtual-desktop"}, false, std::nullopt},
      {{"--", "--virtual-desktop"}, false, {"--", "--virtual-desktop"}, false, std::nullopt},
      {{"---virtual-desktop"}, false, {"---virtual-desktop"}, false, std::nullopt},
      {{"--virtual-desktops"}, false, {"--virtual-desktops"}, false, std::nullopt},
      {{"serve", "--addr", "x", "--virtual-desktop=640x480"}, true,
       {"serve", "--addr", "x"}, true, "640x480"},
      {{"serve", "--virtual-desktop"}, true, {"serve"}, true, std::nullopt},
  };
  for (const DesktopFlagCase& c : cases) {
    std::vector<std::string> args = c.args;
    // The serve field gives both the start index (1 skips the mode word) and the anywhere switch.
    DesktopFlag got = takeDesktopFlag(args, c.serve ? 1 : 0, c.serve);
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(args, c.rest);
    EXPECT_EQ(got.asked, c.asked);
    EXPECT_EQ(got.size, c.size);
  }
}

// A back end over the fake desktop.
class FakeBackEnd final : public BackEnd {
 public:
  // The fake platform is owned by the back end, so the back end must outlive any server made on
  // it.
  computer::Platform& desktop() override { return p_; }
  std::string_view appNameHint() const override { return "hint"; }
  void shutdown() override {}

 private:
  computer::FakePlatform p_;
};

TEST(Entry, ServerIsNamedAndVersioned) {
  FakeBackEnd backEnd;
  auto s = newServer(backEnd);
  EXPECT_EQ(s->name(), "oxel-computer");
  EXPECT_EQ(s->version(), kVersion);
  // The message is kept byte for byte, non-ASCII text included, behind the program name and a
  // colon.
  EXPECT_EQ(fatalLine(Error("--addr 缺少值")), "oxel-computer: --addr 缺少值\n");
}

// A stop request cancels the calls under the root and returns once they
// have returned; a call that ignores cancellation holds it only up to the
// bound.
TEST(Entry, StopServingCancelsAndWaitsBounded) {
  using namespace std::chrono_literals;
  // One pass with a handler that returns once its context ends, one with a handler that keeps
  // spinning, to check both sides of the bound.
  for (const bool obeys : {true, false}) {
    SCOPED_TRACE(obeys ? "call obeys cancellation" : "call ignores it");
    mcp::Server s("n", "v");
    std::atomic<bool> entered{false}, returned{false};
    s.Add({.name = "t", .handler = [&](const Context& c, std::string_view) -> mcp::ToolResult {
             entered = true;
             const auto until = Clock::now() + 2s;
             while ((!obeys || !c.done()) && Clock::now() < until) std::this_thread::sleep_for(1ms);
             returned = true;
             return fail("ended");
           }});
    Context root = Context::background().withCancel();
    // The jthread joins at the end of each pass, so the ignoring handler's two seconds are waited
    // out there, not inside stopServing.
    std::jthread call([&] {
      s.Dispatch(root, R"J({"id":1,"method":"tools/call","params":{"name":"t"}})J");
    });
    while (!entered) std::this_thread::sleep_for(1ms);
    const auto start = Clock::now();
    // When the handler obeys, it returns soon after the cancel and idle is true; otherwise
    // stopServing gives up at 300 ms and reports false while the handler still runs.
    const bool idle = stopServing(root, &s, 300ms);
    EXPECT_TRUE(root.done());
    EXPECT_EQ(idle, obeys);
    EXPECT_EQ(returned.load(), obeys);
    // The 1 s allowance checks that stopServing does not wait for the ignoring handler's full two
    // seconds.
    EXPECT_LT(Clock::now() - start, obeys ? 300ms : 1s);
  }
  // With no server there is nothing to wait for: even a zero bound reports idle, and the context
  // is still cancelled.
  Context alone = Context::background().withCancel();
  EXPECT_TRUE(stopServing(alone, nullptr, 0s));
  EXPECT_TRUE(alone.done());
}

}  // namespace
}  // namespace oxel::app
