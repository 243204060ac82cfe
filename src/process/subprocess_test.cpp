/*
 * Tests run(), which starts a program with arguments under a Context and returns an Outcome or an
 * error when nothing started. The Outcome carries the combined output, the exit code or ending
 * signal, and the killed and outputCut flags. Most tests go through the sh helpers, which run a
 * script with sh -c. The cases cover stream merging, argument passing, the descriptors and signal
 * state the child starts with, output caps, PATH lookup and start errors. Others cover how
 * deadlines, cancellation, a killed caller and processes left writing after the exit end a run.
 */
#include "process/subprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "process/proc_testing.h"

namespace oxel::process {
namespace {

using namespace std::chrono_literals;
using proctest::alive;
using proctest::goneSoon;

// A failed start counts as a non-fatal failure and yields a default Outcome, so the test goes on
// to fail on its own checks instead of aborting on a missing value.
Outcome sh(const Context& ctx, const std::string& script) {
  auto r = run(ctx, "sh", {"-c", script});
  EXPECT_TRUE(r.has_value()) << r.error().message();
  return r.value_or(Outcome{});
}

// A context that never ends, as most tests need.
Outcome sh(const std::string& script) { return sh(Context::background(), script); }

TEST(SubprocessRun, CombinesBothStreamsInWriteOrder) {
  // The expected "abcd" alternates writes to standard output and standard error, so both streams
  // must reach one sink in the order they were written rather than be captured apart.
  Outcome o = sh("printf a; printf b >&2; printf c; printf d >&2");
  EXPECT_EQ(o.output, "abcd");
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_FALSE(o.killed);
}

TEST(SubprocessRun, ReportsTheFullExitCodeAndSignal) {
  // 255 is the largest exit status, so it shows the code is passed on whole rather than cut to
  // fewer bits or read as negative.
  EXPECT_EQ(sh("exit 3").exitCode, 3);
  EXPECT_EQ(sh("exit 255").exitCode, 255);
  // The shell ends by a signal it sent itself, so termSignal is set while killed stays false: run
  // sent nothing.
  Outcome sig = sh("kill -TERM $$");
  EXPECT_EQ(sig.termSignal, SIGTERM);
  EXPECT_FALSE(sig.killed);
}

TEST(SubprocessRun, PassesArgumentsUnchanged) {
  // sh -c takes the first word after the script as $0, so "x" is not printed. Every later
  // argument, including the empty one, the one starting with a dash and the non-ASCII one with a
  // quote, must come back byte for byte, each followed by |.
  const std::vector<std::string> args = {"-c", "printf '%s|' \"$@\"", "x",
                                         "two words", "\"q\"", "", "-dash",
                                         "中文 '"};
  auto r = run(Context::background(), "sh", args);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->output, "two words|\"q\"||-dash|中文 '|");
}

TEST(SubprocessRun, StandardInputIsEmpty) {
  // cat ends only at the end of its input, so the lone "end" shows the child's standard input is
  // empty rather than a stream that could block it.
  EXPECT_EQ(sh("cat; echo end").output, "end\n");
}

TEST(SubprocessRun, LeaksNoDescriptor) {
  // A descriptor opened without close-on-exec must not reach the child;
  // only the null device and the output pipe stand at 0, 1 and 2.
  const std::string probe = std::filesystem::temp_directory_path() /
                            ("oxel-leak-probe-" + std::to_string(::getpid()));
  // Opened without O_CLOEXEC, so the descriptor would survive exec unless the child's extra
  // descriptors are closed before it starts.
  int fd = ::open(probe.c_str(), O_CREAT | O_RDWR, 0600);
  ASSERT_GE(fd, 3);
  // ls's complaints stay out: a descriptor the shell closes while ls
  // lists them (its own, briefly) cannot be read back.
  Outcome o = sh("ls -l /proc/$$/fd 2>/dev/null | grep -c oxel-leak-probe; "
                 "readlink /proc/$$/fd/0; test -p /proc/$$/fd/1 && echo pipe");
  ::close(fd);
  ::unlink(probe.c_str());
  // grep -c prints 0 when no listed descriptor names the probe file; then input must be /dev/null
  // and output a pipe.
  EXPECT_EQ(o.output, "0\n/dev/null\npipe\n");
}

// A server started with standard streams closed: the descriptors of the
// child's streams are then the lowest, 0 and 1, and must still end up as
// the child's input and output.
TEST(SubprocessRun, CallerWithoutStandardStreams) {
  // The threadsafe style re-executes the test binary for the death test, so closing descriptors 0
  // and 1 happens in a fresh process and leaves the test's own streams alone.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The result comes back only through the exit code; on a mismatch the output goes to standard
  // error for diagnosis, and _Exit skips destructors and exit handlers of the copied process.
  EXPECT_EXIT(
      {
        ::close(0);
        ::close(1);
        auto r = run(Context::background(), "sh",
                     {"-c", "cat; readlink /proc/$$/fd/0; echo out"});
        const bool ok = r && r->exitCode == 0 &&
                        r->output == "/dev/null\nout\n";
        if (!ok && r) (void)!::write(2, r->output.data(), r->output.size());
        std::_Exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// Three million bytes is far beyond what a pipe buffers, so the run only finishes if the output is
// read while the child is still writing.
TEST(SubprocessRun, LargeOutputDoesNotBlock) {
  Outcome o = sh("head -c 3000000 /dev/zero");
  EXPECT_EQ(o.output.size(), 3000000u);
}

// One row of the output-cap table: the maximum passed to run, whether the output must be reported
// cut, and how many bytes must be kept.
struct CapCase {
  std::string name;
  std::string script;
  size_t maxOutput;
  bool cut;
  size_t kept;
  bool endless = false;  // must be killed; the others may end first
};

TEST(SubprocessRun, OutputPastTheMaximumKillsTheWholeGroup) {
  // 1000 bytes at a maximum of 1000 fit exactly and are not cut; 1001 are cut back to 1000; yes
  // never stops, so only the cut ends it, at 1 << 20 = 1048576 bytes.
  const std::vector<CapCase> cases = {
      {"ExactlyTheMaximum", "head -c 1000 /dev/zero", 1000, false, 1000},
      {"OneByteOver", "head -c 1001 /dev/zero", 1000, true, 1000},
      // Without the cut this would never end: the printing goes on forever.
      {"Endless", "yes", 1 << 20, true, 1 << 20, true},
  };
  for (const CapCase& c : cases) {
    const auto start = Clock::now();
    auto r = run(Context::background(), "sh", {"-c", c.script}, c.maxOutput);
    ASSERT_TRUE(r.has_value()) << c.name;
    // The 5s bound catches a run that keeps waiting on an endless writer instead of ending it.
    EXPECT_LT(Clock::now() - start, 5s) << c.name;
    EXPECT_EQ(r->outputCut, c.cut) << c.name;
    // A script that ends by itself around the cut may or may not be reported killed, so killed is
    // required only for the endless case and ruled out only when nothing was cut.
    if (c.endless) EXPECT_TRUE(r->killed) << c.name;
    if (!c.cut) EXPECT_FALSE(r->killed) << c.name;
    EXPECT_EQ(r->output.size(), c.kept) << c.name;
  }
}

TEST(SubprocessRun, MissingProgramFailsToStart) {
  auto r = run(Context::background(), "oxel-no-such-program-xyz", {});
  ASSERT_FALSE(r.has_value());
  // The start error must name the program that could not be started.
  EXPECT_NE(r.error().message().find("oxel-no-such-program-xyz"), std::string::npos);
}

TEST(SubprocessRun, ChildStartsWithDefaultSignalsWhateverTheCaller) {
  // The caller blocks the stop signals (as the server's threads do) and
  // ignores SIGPIPE; the child must see none of that.
  std::string got;
  // The blocked mask stays confined to this thread, but ignoring SIGPIPE is process-wide and still
  // holds after the join.
  std::thread([&got] {
    sigset_t stops;
    sigemptyset(&stops);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stops, s);
    ::pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    // exec replaces the shell with grep, so /proc/self/status describes the child itself; the
    // all-zero masks mean no signal is blocked or ignored there.
    got = sh("exec grep -E '^Sig(Blk|Ign)' /proc/self/status").output;
  }).join();
  EXPECT_EQ(got, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

// A scratch folder with executables of one name in two PATH entries.
class PathLookup : public testing::Test {
 protected:
  // The pid in the folder name keeps parallel test processes apart, and leftovers of an earlier
  // run are removed first.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("oxel-path-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "a");
    std::filesystem::create_directories(dir_ / "b");
    const char* p = std::getenv("PATH");
    // An unset PATH is saved as empty, so TearDown sets PATH to an empty string rather than
    // unsetting it.
    saved_ = p ? p : "";
  }
  void TearDown() override {
    ::setenv("PATH", saved_.c_str(), 1);
    std::filesystem::remove_all(dir_);
  }
  // Writes the text to a file under dir_ and sets its mode; 0600 leaves it readable but not
  // executable, 0700 makes it executable for the owner.
  void script(const std::string& rel, const std::string& text, mode_t mode) {
    const std::string path = dir_ / rel;
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
  }
  std::filesystem::path dir_;
  std::string saved_;
};

TEST_F(PathLookup, TakesTheFirstExecutableOnThePath) {
  // The lookup must pass over the non-executable match in the first entry, take the one in the
  // second, and pass "x" through to it.
  script("a/oxel-tool", "#!/bin/sh\necho a\n", 0600);  // not executable: skipped
  script("b/oxel-tool", "#!/bin/sh\necho b \"$@\"\n", 0700);
  ::setenv("PATH", ((dir_ / "a").string() + ":" + (dir_ / "b").string() + ":/bin:/usr/bin").c_str(), 1);
  auto r = run(Context::background(), "oxel-tool", {"x"});
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->output, "b x\n");
}

TEST_F(PathLookup, StartFailuresKeepTheSystemReason) {
  script("a/plain", "#!/bin/sh\necho ran\n", 0600);
  ::setenv("PATH", (dir_ / "a").c_str(), 1);
  struct Case {
    std::string program;
    int err;
  };
  // A name found nowhere and a path into a missing folder give ENOENT; a non-executable file gives
  // EACCES whether named bare through PATH or by its full path.
  for (const Case& c : {Case{"oxel-no-such-program-xyz", ENOENT},
                        Case{"plain", EACCES},
                        Case{(dir_ / "a" / "plain").string(), EACCES},
                        Case{(dir_ / "none" / "x").string(), ENOENT}}) {
    SCOPED_TRACE(c.program);
    auto r = run(Context::background(), c.program, {});
    ASSERT_FALSE(r.has_value());
    // The message keeps the quoted program as given and the system's text for the error.
    EXPECT_EQ(r.error().message(), "start \"" + c.program + "\": " + std::strerror(c.err));
  }
}

// Killed outright, the caller takes the child with it (a parent-death
// signal; the child ignores every stop request but SIGKILL).
TEST(SubprocessRun, ChildDiesWithAKilledCaller) {
  const std::string pidFile = std::filesystem::temp_directory_path() /
                              ("oxel-pdeath-" + std::to_string(::getpid()));
  std::filesystem::remove(pidFile);
  // A separate process stands in as the caller, so it can be killed with SIGKILL without taking
  // the test with it.
  const pid_t caller = ::fork();
  ASSERT_GE(caller, 0);
  // The shell ignores TERM, INT and HUP, writes its pid to the file named by $1, and exec keeps
  // that pid for sleep, so only SIGKILL or a parent-death signal can end it.
  if (caller == 0) {
    (void)run(Context::background(), "sh",
              {"-c", "trap '' TERM INT HUP; echo $$ > \"$1\"; exec sleep 30", "x", pidFile});
    ::_exit(0);
  }
  pid_t child = 0;
  // Polls up to 500 times at 10ms, about 5 seconds, until the shell has written its pid.
  for (int i = 0; i < 500 && child == 0; ++i) {
    std::ifstream f(pidFile);
    std::string line;
    if (std::getline(f, line) && !line.empty()) child = std::stoi(line);
    else std::this_thread::sleep_for(10ms);
  }
  ::kill(caller, SIGKILL);
  ::waitpid(caller, nullptr, 0);
  std::filesystem::remove(pidFile);
  ASSERT_GT(child, 0) << "the child never started";
  // If goneSoon does not report the child gone, it is killed here so that it does not outlast the
  // test.
  const bool gone = goneSoon(child);
  if (!gone) ::kill(child, SIGKILL);
  EXPECT_TRUE(gone) << "child " << child << " outlived its killed caller";
}

TEST(SubprocessRun, EndedContextStartsNothing) {
  // cancel() ends the context before the call, so run must return a kCancelled error and start
  // nothing.
  Context ctx = Context::background().withCancel();
  ctx.cancel();
  auto r = run(ctx, "sh", {"-c", "echo ran"});
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is(ErrorKind::kCancelled));
}

TEST(SubprocessRun, DeadlineKillsTheWholeGroup) {
  const auto start = Clock::now();
  // The shell backgrounds sleep, prints its pid and waits; after 300ms the deadline ends the run.
  // The grandchild read from the output must be gone as well, which killing the shell alone would
  // not bring about.
  Outcome o = sh(Context::background().withTimeout(300ms),
                 "sleep 30 & echo $!; wait");
  EXPECT_LT(Clock::now() - start, 5s);
  EXPECT_TRUE(o.killed);
  const pid_t grandchild = std::stoi(o.output);
  EXPECT_TRUE(goneSoon(grandchild)) << "grandchild " << grandchild << " survived";
}

TEST(SubprocessRun, CancellationKillsTheWholeGroup) {
  Context ctx = Context::background().withCancel();
  // The lambda holds a copy of ctx; cancelling the copy must end the run watching the original,
  // and the jthread joins when the test ends.
  std::jthread canceller([ctx] {
    std::this_thread::sleep_for(300ms);
    ctx.cancel();
  });
  const auto start = Clock::now();
  Outcome o = sh(ctx, "sleep 30 & echo $!; wait");
  EXPECT_LT(Clock::now() - start, 5s);
  EXPECT_TRUE(o.killed);
  EXPECT_TRUE(goneSoon(std::stoi(o.output)));
}

TEST(SubprocessRun, EndsWhenTheChildExitsDespiteAnOpenPipe) {
  // The grandchild keeps the output pipe open for three seconds.
  const auto start = Clock::now();
  // The background sleep inherits the output pipe and keeps it open for three seconds after the
  // shell exits; ending under 2s shows the run ends on the child's exit, not on the pipe's end of
  // file.
  Outcome o = sh("sleep 3 & echo done");
  EXPECT_LT(Clock::now() - start, 2s);
  EXPECT_EQ(o.output, "done\n");
  EXPECT_FALSE(o.killed);
  EXPECT_EQ(o.exitCode, 0);
}

// What a process it started writes after the exit is read as long as it
// keeps coming; one that never stops writing ends the run soon all the same.
TEST(SubprocessRun, OutputAfterTheExitIsReadWhileItKeepsComing) {
  // The subshell writes every 30ms after the shell has exited; all eight lines must still arrive,
  // so reading goes on after the exit while data keeps coming.
  Outcome o = sh("(for i in 1 2 3 4 5 6 7 8; do sleep 0.03; echo $i; done) & echo done");
  EXPECT_EQ(o.output, "done\n1\n2\n3\n4\n5\n6\n7\n8\n");
  EXPECT_FALSE(o.killed);
}

TEST(SubprocessRun, EndsWhenAProcessItStartedKeepsWriting) {
  const auto start = Clock::now();
  // A writer that never stops, echoing every 20ms, must not hold the run open: it ends within 10s
  // without being reported killed. At least one x after the pid shows output from after the exit
  // was read, and the writer is killed here since nothing else stops it.
  Outcome o = sh("(while :; do echo x; sleep 0.02; done) & echo $!");
  EXPECT_LT(Clock::now() - start, 10s);
  EXPECT_FALSE(o.killed);
  const pid_t writer = std::stoi(o.output);
  EXPECT_NE(o.output.find("\nx\n"), std::string::npos) << o.output;
  ::kill(writer, SIGKILL);
}

// Eight threads run five times each, printing their own index; each string collected must be that
// digit five times, so no run picks up another's output.
TEST(SubprocessRun, ConcurrentRunsKeepTheirOwnOutput) {
  std::vector<std::thread> threads;
  std::vector<std::string> got(8);
  for (size_t i = 0; i < got.size(); ++i) {
    threads.emplace_back([i, &got] {
      for (int k = 0; k < 5; ++k) {
        auto r = run(Context::background(), "sh",
                     {"-c", "printf %s \"$1\"", "x", std::to_string(i)});
        if (r) got[i] += r->output;
      }
    });
  }
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i], std::string(5, static_cast<char>('0' + i)));
  }
}

}  // namespace
}  // namespace oxel::process
