#include "linux/desktop_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/format.h"

namespace oxel::computer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class DesktopProcessTest : public testing::Test {
 protected:
  fs::path dir = fs::temp_directory_path() / cat("oxel-dp-test-", ::getpid());
  std::string log = (dir / "log").string();
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }
};


// Waits until the pid is gone (a zombie of someone else counts as gone).
bool goneWithin(pid_t pid, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    std::ifstream stat(cat("/proc/", pid, "/stat"));
    std::string all;
    std::getline(stat, all);
    if (all.empty() || all.find(") Z") != std::string::npos) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// The output comes before the report, so the log holds it once the
// report arrives, however soon the stop follows.
TEST_F(DesktopProcessTest, ReportsOnDescriptor3AndLogsOutput) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  auto p = DesktopProcess::start("sh", {"-c", "echo to-log; echo err >&2; echo ready >&3; exec sleep 30"},
                                 log, fds[1]);
  ::close(fds[1]);
  ASSERT_TRUE(p.has_value()) << p.error().message();
  char buf[16] = {};
  pollfd pfd{fds[0], POLLIN, 0};
  ASSERT_EQ(::poll(&pfd, 1, 5000), 1);
  EXPECT_EQ(std::string(buf, size_t(::read(fds[0], buf, sizeof buf))), "ready\n");
  ::close(fds[0]);
  EXPECT_TRUE(p->running());
  p->stop(1000ms);
  EXPECT_FALSE(p->running());
  EXPECT_EQ(p->exitText(), cat("信号 ", SIGTERM));
  std::ifstream in(log);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(all, "to-log\nerr\n");
}

// What the program started in its group ends with it; one that ignores
// the request is killed after the grace.
TEST_F(DesktopProcessTest, StopEndsTheGroupAndKillsAfterTheGrace) {
  const std::string pidFile = (dir / "grandchild").string();
  auto p = DesktopProcess::start(
      "sh", {"-c", cat("trap '' TERM; sleep 30 & echo $! > ", pidFile, "; wait")}, log);
  ASSERT_TRUE(p.has_value());
  pid_t grandchild = 0;
  for (int i = 0; i < 500 && grandchild == 0; ++i) {
    std::ifstream in(pidFile);
    in >> grandchild;
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_GT(grandchild, 0);
  const auto start = std::chrono::steady_clock::now();
  p->stop(300ms);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  EXPECT_EQ(p->exitText(), cat("信号 ", SIGKILL));
  EXPECT_TRUE(goneWithin(grandchild, 2000ms));
}

TEST_F(DesktopProcessTest, EndsWithTheThreadThatStartedIt) {
  std::optional<DesktopProcess> held;
  std::thread([&] {
    auto p = DesktopProcess::start("sleep", {"30"}, log);
    ASSERT_TRUE(p.has_value());
    // Handed over without being stopped: only the thread's end kills it.
    held.emplace(std::move(*p));
  }).join();
  ASSERT_TRUE(held.has_value());
  EXPECT_TRUE(goneWithin(held->pid(), 2000ms));
}

TEST_F(DesktopProcessTest, AMissingProgramIsNotFound) {
  auto p = DesktopProcess::start("oxel-no-such-program", {}, log);
  ASSERT_FALSE(p.has_value());
  EXPECT_TRUE(p.error().is(ErrorKind::kNotFound));
  auto q = DesktopProcess::start("sh", {}, (dir / "no" / "log").string());
  ASSERT_FALSE(q.has_value());
}

TEST_F(DesktopProcessTest, KeepsNoDescriptorOfTheServer) {
  const int stray = ::open("/dev/null", O_RDONLY);  // not close-on-exec
  ASSERT_GE(stray, 0);
  auto p = DesktopProcess::start("sh", {"-c", "ls /proc/self/fd"}, log);
  ::close(stray);
  ASSERT_TRUE(p.has_value());
  while (p->running()) std::this_thread::sleep_for(10ms);
  std::ifstream in(log);
  std::string fd, all;
  while (in >> fd) all += fd + " ";
  EXPECT_EQ(all, "0 1 2 3 ");  // 3: ls's own listing of the folder
}

}  // namespace
}  // namespace oxel::computer
