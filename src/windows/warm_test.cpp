// The warm interpreter against the fake interpreter's host mode, through
// the POSIX process layer.
#include "windows/warm.h"
#include "windows/apps.h"
#include "windows/scriptrun.h"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/format.h"

namespace oxel::computer {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Each test runs the fake interpreter, put first on PATH, against a state file and a log in its
// own folder, with TMPDIR inside it; interp_ holds the interpreter startWarm started.
class Warm : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / cat("oxel-warm-test-", ::getpid());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "tmp");
    // The fake's initial state: one tab-separated display line and an empty clipboard entry.
    std::ofstream(dir_ / "state") << "display\t1\t0\t0\t640\t480\tD1\nclipboard\t\n";
    set("PATH", cat(OXEL_FAKEPS_DIR, ":", std::getenv("PATH")));
    set("TMPDIR", (dir_ / "tmp").string());
    set("OXEL_FAKEPS_STATE", (dir_ / "state").string());
    set("OXEL_FAKEPS_LOG", (dir_ / "log").string());
  }
  // interp_ is reset first so the interpreter ends and removes its files before the check; only
  // directories may remain.
  void TearDown() override {
    interp_.reset();
    // Files live in the process's own folder, which stays for the process.
    for (const auto& e : fs::recursive_directory_iterator(dir_ / "tmp")) {
      EXPECT_TRUE(e.is_directory()) << "left behind: " << e.path();
    }
    // A nullopt value means the variable was unset before the test.
    for (auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1); else ::unsetenv(name.c_str());
    }
    fs::remove_all(dir_);
  }
  // Records the prior value before overriding, so TearDown can put it back.
  void set(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  // A start failure is recorded as non-fatal with its message; the bool lets callers ASSERT on it.
  bool startWarm() {
    auto w = WarmInterpreter::start(Context::background());
    if (!w) ADD_FAILURE() << w.error().message();
    if (w) interp_ = std::move(*w);
    return interp_ != nullptr;
  }
  // Runs a command text the way the runner does: a file with a mark.
  Result<RunOutput> command(const std::string& text, const Context& ctx = Context::background()) {
    // The three bytes are the UTF-8 byte order mark; withScriptFile writes the file and hands its
    // path to the run.
    return withScriptFile(".ps1", "\xEF\xBB\xBF" + text, [&](const std::string& path) {
      return interp_->run(ctx, path, {});
    });
  }

  fs::path dir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  std::unique_ptr<Interpreter> interp_;
};

// A plain text, one with a newline, and non-ASCII text with a four-byte emoji each make a
// set-then-get round trip through the same interpreter.
TEST_F(Warm, RunsScriptsOneAfterAnother) {
  ASSERT_TRUE(startWarm());
  for (const std::string text : {"a", "two\nlines", "中文 😀"}) {
    ASSERT_TRUE(command(scripts::clipboardSet(text)));
    auto got = command(scripts::clipboardGet());
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->text, text);
    EXPECT_EQ(got->exitCode, 0);
  }
  EXPECT_TRUE(interp_->usable());
  // The figure comes from the end line of the last reply: 50 << 20 = 52428800 bytes.
  EXPECT_EQ(interp_->memoryBytes(), int64_t{50} << 20);
}

TEST_F(Warm, AnOutputThatLooksLikeAnEndLineDoesNotEndTheReply) {
  ASSERT_TRUE(startWarm());
  // Shaped like an end line but tagged with zeros; the real tag is 128 random bits, so the end
  // finder does not match it and the whole text comes back.
  const std::string forged = "x\n\noxel-00000000000000000000000000000000 0 1\ny";
  ASSERT_TRUE(command(scripts::clipboardSet(forged)));
  auto got = command(scripts::clipboardGet());
  ASSERT_TRUE(got);
  EXPECT_EQ(got->text, forged);
}

TEST_F(Warm, ExitCodesAndFailuresAreAColdRunsOwn) {
  ASSERT_TRUE(startWarm());
  // Makes the fake's clipboard read fail with exit 3 and that text; the exit code and text must
  // come back as the run's output, not as an error.
  std::ofstream(dir_ / "state", std::ios::app) << "fail\tclipget\t3\tERR_NOWIN no window\n";
  auto got = command(scripts::clipboardGet());
  ASSERT_TRUE(got);
  EXPECT_EQ(got->exitCode, 3);
  EXPECT_EQ(got->text, "ERR_NOWIN no window");
  EXPECT_TRUE(interp_->usable()) << "a failed script leaves the interpreter usable";
}

TEST_F(Warm, ASelfTestMismatchFailsTheStart) {
  set("OXEL_FAKEPS_SELFTEST", "wrong");
  auto w = WarmInterpreter::start(Context::background());
  ASSERT_FALSE(w.has_value());
  EXPECT_NE(w.error().message().find("self-test"), std::string::npos) << w.error().message();
}

TEST_F(Warm, AnInterpreterThatCannotHostFailsTheStart) {
  set("OXEL_FAKEPS_HOST", "refuse");
  EXPECT_FALSE(WarmInterpreter::start(Context::background()).has_value());
  set("PATH", "/nonexistent");
  EXPECT_FALSE(WarmInterpreter::start(Context::background()).has_value());
}

TEST_F(Warm, AScriptThatEndsTheInterpreterGetsItsExitStatus) {
  set("OXEL_FAKEPS_HOST", "crash");  // after its self-test
  ASSERT_TRUE(startWarm());
  auto got = command(scripts::clipboardGet());
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->exitCode, 9);
  EXPECT_FALSE(interp_->usable());
  auto later = command(scripts::clipboardGet());
  EXPECT_FALSE(later.has_value());
}

// 64 MiB of output, twice the cap, fails of its own kind on both paths,
// promptly: before the cap a warm read of 16 MiB ran into the 15-second
// limit. A warm interpreter is replaced, and later calls run as usual.
class Flood : public Warm, public testing::WithParamInterface<ScriptMode> {};

// 64 << 20 bytes of output, twice the cap, run through the runner in either mode.
TEST_P(Flood, PastTheCapTheRunFailsAsTooLarge) {
  set("OXEL_FAKEPS_FLOOD", cat("clipget ", size_t{64} << 20));
  ScriptRunner runner(GetParam());
  if (GetParam() == ScriptMode::kWarm) {
    ASSERT_TRUE(runner.pool()->warmUp(Context::background().withTimeout(10s)));
  }
  const auto start = Clock::now();
  auto got = runner.runInline(Context::background(), scripts::clipboardGet());
  EXPECT_LT(Clock::now() - start, 10s);
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().is(ErrorKind::kTooLarge)) << got.error().message().substr(0, 200);
  // The message names the cap and stays under 200 bytes, so none of the flooded text is carried in
  // it.
  EXPECT_TRUE(got.error().message().starts_with("powershell: output over 32 MiB"))
      << got.error().message().substr(0, 200);
  EXPECT_LT(got.error().message().size(), 200u) << "the flood is not in the message";
  if (GetParam() == ScriptMode::kWarm) {
    // The warm path killed the flooded interpreter, so none is left alive.
    EXPECT_EQ(runner.pool()->alive(), 0u) << "the flooded interpreter is not reused";
  }
  ::unsetenv("OXEL_FAKEPS_FLOOD");  // for the interpreters started from now on
  // The flood is off and the clipboard now reads "after", so the two later runs prove by their
  // content that calls work again.
  std::ofstream(dir_ / "state") << "display\t1\t0\t0\t640\t480\tD1\nclipboard\tafter\n";
  for (int i = 0; i < 2; ++i) {
    if (GetParam() == ScriptMode::kWarm) {
      ASSERT_TRUE(runner.pool()->warmUp(Context::background().withTimeout(10s)));
    }
    auto later = runner.runInline(Context::background(), scripts::clipboardGet());
    ASSERT_TRUE(later.has_value()) << later.error().message().substr(0, 200);
    EXPECT_EQ(*later, "after");
  }
  runner.shutdown();
}

INSTANTIATE_TEST_SUITE_P(Paths, Flood, testing::Values(ScriptMode::kWarm, ScriptMode::kCold),
                         [](const testing::TestParamInfo<ScriptMode>& i) {
                           return std::string(i.param == ScriptMode::kWarm ? "Warm" : "Cold");
                         });

// The program's stop while an interpreter start hangs (it never reads its
// input, so closing that does not end it): the shutdown ends promptly, with
// the interpreter killed, where it used to wait out the 5-second grace.
TEST_F(Warm, AShutdownDuringAStartThatHangsEndsPromptly) {
  set("OXEL_FAKEPS_HOST", "hang");
  set("OXEL_FAKEPS_HOSTLOG", (dir_ / "hostlog").string());
  ScriptRunner runner(ScriptMode::kWarm);
  std::atomic<bool> warm{true};
  // warmUp has no deadline here, so only the shutdown can end the hanging start.
  std::thread waiter([&] { warm = runner.pool()->warmUp(Context::background()); });
  pid_t host = 0;
  // Polls the host log up to 500 times at 10 ms, about 5 s, for the pid that follows its first
  // word.
  for (int i = 0; i < 500 && host == 0; ++i) {
    std::ifstream log(dir_ / "hostlog");
    std::string word;
    if (!(log >> word >> host)) host = 0;
    if (host == 0) std::this_thread::sleep_for(10ms);
  }
  ASSERT_GT(host, 0) << "the interpreter never started";
  const auto start = Clock::now();
  // The cancelled start is killed rather than given the 5-second grace, so the shutdown stays
  // under 1 s.
  runner.shutdown();
  EXPECT_LT(Clock::now() - start, 1s);
  waiter.join();
  EXPECT_FALSE(warm);
  // Signal 0 only checks that the pid exists; -1 means it is gone.
  EXPECT_EQ(::kill(host, 0), -1) << "the hanging interpreter outlived the shutdown";
}

// The program's end takes the process's folder of temporary files along.
TEST_F(Warm, ShutdownRemovesTheOwnFolder) {
  ScriptRunner runner(ScriptMode::kCold);
  auto got = runner.runInline(Context::background(), scripts::clipboardGet());
  ASSERT_TRUE(got) << got.error().message();
  // The process's own temporary folder must sit directly under TMPDIR and vanish at shutdown,
  // leaving tmp empty.
  auto own = tempdir::own();
  ASSERT_TRUE(own);
  EXPECT_EQ(fs::path(*own).parent_path(), dir_ / "tmp");
  runner.shutdown();
  EXPECT_FALSE(fs::exists(*own));
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
}

TEST_F(Warm, PastItsLimitTheInterpreterIsKilledWithWhatItStarted) {
  set("OXEL_FAKEPS_HANG", "clipget");
  ASSERT_TRUE(startWarm());
  // The 300 ms limit ends the hanging read; the run mode kills the child with what it started and
  // marks the interpreter unusable.
  auto got = command(scripts::clipboardGet(), Context::background().withTimeout(300ms));
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().is(ErrorKind::kDeadlineExceeded));
  EXPECT_TRUE(got.error().message().starts_with("powershell: ")) << got.error().message();
  EXPECT_FALSE(interp_->usable());
  // The fake logged its own pid and the helper it started.
  std::ifstream log(dir_ / "log");
  std::string line, hang;
  while (std::getline(log, line)) {
    if (line.starts_with("hang ")) hang = line;
  }
  ASSERT_FALSE(hang.empty());
  // The helper's pid is the last word of the last "hang " line in the fake's log.
  const pid_t helper = std::stoi(hang.substr(hang.rfind(' ') + 1));
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    // Counted as gone when signal 0 fails, its /proc entry lacks a cmdline, or its stat shows
    // state Z right after the parenthesised name; up to 200 tries at 10 ms, about 2 s.
    gone = ::kill(helper, 0) != 0 || !fs::exists(cat("/proc/", helper, "/cmdline")) ||
           [&] {
             std::ifstream st(cat("/proc/", helper, "/stat"));
             std::string s;
             std::getline(st, s);
             return s.find(") Z") != std::string::npos;
           }();
    if (!gone) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone) << "the script's helper outlived the kill";
}

}  // namespace
}  // namespace oxel::computer
