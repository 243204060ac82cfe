#include "process/detached.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace oxel::process {
namespace {

using namespace std::chrono_literals;

// The fields of /proc/<pid>/stat after the command name.
struct ProcStat {
  char state = 0;
  pid_t ppid = 0, pgrp = 0, session = 0;
};

std::optional<ProcStat> procStat(int64_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  ProcStat s;
  rest >> s.state >> s.ppid >> s.pgrp >> s.session;
  return s;
}

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Waits (at most ten seconds) until a detached script has written its last
// line, "end"; the script runs on its own, so nothing else can be joined.
std::string waitForReport(const std::string& path) {
  for (int i = 0; i < 1000; ++i) {
    const std::string text = fileText(path);
    if (text.ends_with("end\n")) return text;
    std::this_thread::sleep_for(10ms);
  }
  return fileText(path);
}

std::string tempPath(const char* name) {
  return (std::filesystem::temp_directory_path() /
          (std::string(name) + "-" + std::to_string(::getpid())))
      .string();
}

// Writes, once the process $1 no longer exists, what the shell inherited:
// its standard streams, whether descriptor 57 is open, its blocked and
// ignored signals; then "end". (The shell applies a redirection to itself
// before it forks a command: its own descriptors are read in command
// substitutions, before any redirection.)
constexpr const char* kReportScript = R"(
while kill -0 "$1" 2>/dev/null; do sleep 0.02; done
in=$(readlink /proc/$$/fd/0) out=$(readlink /proc/$$/fd/1) err=$(readlink /proc/$$/fd/2)
if [ -e /proc/$$/fd/57 ]; then fd57=open; else fd57=closed; fi
sig=$(grep -E '^Sig(Blk|Ign)' /proc/$$/status | tr -d '\t')
printf '%s\n' "$in" "$out" "$err" "fd57 $fd57" "$sig" end >"$2"
)";

constexpr const char* kCleanReport =
    "/dev/null\n/dev/null\n/dev/null\nfd57 closed\n"
    "SigBlk:0000000000000000\nSigIgn:0000000000000000\nend\n";

TEST(StartDetached, RunsInASessionOfItsOwnNotAsTheCallersChild) {
  auto pid = startDetached("sleep", {"30"});
  ASSERT_TRUE(pid) << pid.error().message();
  auto st = procStat(*pid);
  ASSERT_TRUE(st);
  EXPECT_NE(st->ppid, ::getpid());
  EXPECT_NE(st->session, ::getsid(0));
  EXPECT_NE(st->pgrp, ::getpgrp());
  // The intermediate child led the session; the program does not, so it
  // can never acquire a controlling terminal.
  EXPECT_EQ(st->pgrp, st->session);
  EXPECT_NE(st->session, *pid);
  ::kill(static_cast<pid_t>(*pid), SIGKILL);
}

// The server's threads block its stop signals and it may ignore some or
// leave descriptors open: none of that reaches the program.
TEST(StartDetached, GivesTheProgramCleanSignalsAndOnlyTheNullDevice) {
  const std::string out = tempPath("oxel-detached-clean");
  std::filesystem::remove(out);
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  sigaddset(&block, SIGINT);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &block, &old), 0);
  auto oldUsr1 = ::signal(SIGUSR1, SIG_IGN);
  const int leaked = ::dup2(::open("/dev/null", O_RDONLY), 57);  // no close-on-exec

  auto pid = startDetached("sh", {"-c", kReportScript, "sh", "none", out});

  ::close(leaked);
  ::signal(SIGUSR1, oldUsr1);
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ASSERT_TRUE(pid) << pid.error().message();
  EXPECT_EQ(waitForReport(out), kCleanReport);
  std::filesystem::remove(out);
}

// Killing the starter's whole process group, the starter included, leaves
// the program running: no group membership, no parent-death signal.
TEST(StartDetached, OutlivesItsStarterAndTheStartersGroup) {
  const std::string out = tempPath("oxel-detached-outlives");
  std::filesystem::remove(out);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t starter = ::fork();
  ASSERT_GE(starter, 0);
  if (starter == 0) {
    ::setpgid(0, 0);
    auto pid = startDetached(
        "sh", {"-c", kReportScript, "sh", std::to_string(::getpid()), out});
    const int64_t sent = pid ? *pid : -1;
    (void)!::write(fds[1], &sent, sizeof sent);
    for (;;) ::pause();
  }
  ::close(fds[1]);
  int64_t pid = 0;
  ASSERT_EQ(::read(fds[0], &pid, sizeof pid), static_cast<ssize_t>(sizeof pid));
  ::close(fds[0]);
  ASSERT_GT(pid, 0);
  ::kill(-starter, SIGKILL);
  ::waitpid(starter, nullptr, 0);
  EXPECT_EQ(waitForReport(out), kCleanReport);
  std::filesystem::remove(out);
}

TEST(StartDetached, ArgumentsReachTheProgramUnparsed) {
  const std::string out = tempPath("oxel-detached-args");
  std::filesystem::remove(out);
  const std::vector<std::string> args = {"$(touch /nonexistent)", "a b", "", "'\"*;"};
  std::vector<std::string> argv = {"-c", R"(printf '%s|' "$@" >"$0"; echo end >>"$0")",
                                   out};
  argv.insert(argv.end(), args.begin(), args.end());
  auto pid = startDetached("sh", argv);
  ASSERT_TRUE(pid) << pid.error().message();
  EXPECT_EQ(waitForReport(out), "$(touch /nonexistent)|a b||'\"*;|end\n");
  std::filesystem::remove(out);
}

TEST(StartDetached, ReportsWhyAProgramCannotStart) {
  const struct {
    std::string program;
    ErrorKind kind;
  } cases[] = {
      {"oxel-no-such-program", ErrorKind::kNotFound},
      {"/nonexistent/oxel/program", ErrorKind::kNotFound},
      // The name is a program's name, not a command line.
      {"sleep 1", ErrorKind::kNotFound},
      {"", ErrorKind::kNotFound},
      // A directory and a file that is not executable exist but cannot run.
      {"/", ErrorKind::kOther},
      {"/etc/passwd", ErrorKind::kOther},
      {std::string("sleep\0x", 7), ErrorKind::kOther},
  };
  for (const auto& c : cases) {
    auto r = startDetached(c.program, {"1"});
    ASSERT_FALSE(r) << c.program << " started as " << *r;
    EXPECT_EQ(r.error().kind(), c.kind) << c.program << ": " << r.error().message();
  }
}

}  // namespace
}  // namespace oxel::process
