// Stopping the built program: a stop signal during a running call, an
// outright kill, and the end of input. The fake interpreter hangs in the
// window capture (OXEL_FAKEPS_HANG) after starting a process of its own,
// while the program's temporary directory holds the capture's script file
// and image.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "fake_desktop.h"
#include "mcp_client.h"
#include "support/loopback.h"
#include "base/format.h"

extern char** environ;

namespace oxel::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kDesktop =
    "display\t1\t0\t0\t320\t200\t\\\\\\\\.\\\\DISPLAY1\n"
    "app\t4242\tnotepad\n"
    "window\t4242\t1001\t10\t20\t300\t200\t1\tnotepad\n"
    "foreground\t4242\n";

// The state letter and process group of a process, from /proc.
struct ProcStat {
  char state = 0;
  pid_t pgrp = 0;
};

std::optional<ProcStat> procStat(const fs::path& dir) {
  const std::string line = slurp(dir / "stat");
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(close + 1));
  ProcStat s;
  pid_t ppid = 0;
  rest >> s.state >> ppid >> s.pgrp;
  if (!rest) return std::nullopt;
  return s;
}

// Running, not merely a zombie that nobody reaped yet.
bool alive(pid_t pid) {
  auto s = procStat(fs::path("/proc") / std::to_string(pid));
  return s && s->state != 'Z';
}

// The live processes of a process group.
std::vector<pid_t> liveMembers(pid_t pgrp) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    auto s = procStat(e.path());
    if (s && s->pgrp == pgrp && s->state != 'Z') out.push_back(std::stoi(name));
  }
  return out;
}

// Waits up to two seconds for the process (or the whole group) to be gone.
template <class Gone>
bool soon(Gone gone) {
  for (int i = 0; i < 200 && !gone(); ++i) std::this_thread::sleep_for(10ms);
  return gone();
}

std::string describe(int status) {
  if (WIFSIGNALED(status)) return cat("killed by signal ", WTERMSIG(status));
  if (WIFEXITED(status)) return cat("exit status ", WEXITSTATUS(status));
  return cat("status ", status);
}

// What the hanging interpreter logged: its pid (also its process group)
// and the pid of the process it started.
struct Hang {
  pid_t interpreter = 0, helper = 0;
};

class Stop : public testing::Test {
 protected:
  void TearDown() override {
    if (client_) {
      client_->closeInput();
      client_->waitExit(5s);
    }
    // Whatever a failed test left running goes now.
    for (pid_t p : hung_) {
      ::kill(-p, SIGKILL);
      ::kill(p, SIGKILL);
    }
    ::unsetenv("OXEL_FAKEPS_HANG");
  }

  // Starts the program; with `hang`, window captures never finish.
  void start(bool hang) {
    if (hang) {
      ::setenv("OXEL_FAKEPS_HANG", "wincapture", 1);
    } else {
      ::unsetenv("OXEL_FAKEPS_HANG");
    }
    client_ = std::make_unique<McpClient>(programUnderTest(), 10s);
  }

  // Starts a window capture that hangs; returns once the interpreter runs.
  Hang hangInCapture() {
    client_->callAsync("computer_screenshot", R"({"window_id":1001})");
    return waitForHang();
  }

  // Waits up to five seconds for the interpreter to log that it hangs.
  Hang waitForHang() {
    Hang h;
    for (int i = 0; i < 500 && h.interpreter == 0; ++i) {
      std::istringstream log(slurp(dir() / "log"));
      for (std::string line; std::getline(log, line);) {
        std::istringstream f(line);
        std::string word;
        if (f >> word && word == "hang") f >> h.interpreter >> h.helper;
      }
      if (h.interpreter == 0) std::this_thread::sleep_for(10ms);
    }
    if (h.interpreter != 0) hung_.push_back(h.interpreter);
    return h;
  }

  std::vector<std::string> tmpFiles() const {
    std::vector<std::string> names;
    // The program keeps them in a folder of its own there.
    for (const auto& e : fs::recursive_directory_iterator(dir() / "tmp")) {
      if (!e.is_directory()) names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  const fs::path& dir() const { return desk_.dir(); }

  FakeDesktop desk_{"oxel-stop-", kDesktop};
  std::unique_ptr<McpClient> client_;
  std::vector<pid_t> hung_;
};

class StopBySignal : public Stop, public testing::WithParamInterface<int> {};

TEST_P(StopBySignal, EndsTheRunningCallAndLeavesNothing) {
  const int sig = GetParam();
  start(true);
  const Hang h = hangInCapture();
  ASSERT_GT(h.interpreter, 0) << "the capture never reached the interpreter";
  ASSERT_TRUE(alive(h.helper));
  // The call holds its script file and its image (a warm interpreter
  // starting beside the call holds its self-test file only for a moment).
  ASSERT_TRUE(soon([&] { return tmpFiles().size() == 2u; })) << tmpFiles().size();
  const std::vector<std::string> during = tmpFiles();
  EXPECT_TRUE(during[0].ends_with(".png") && during[1].ends_with(".ps1"))
      << during[0] << " " << during[1];

  ASSERT_EQ(::kill(client_->pid(), sig), 0);
  const int status = client_->waitExit(8s);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << describe(status);
  EXPECT_TRUE(soon([&] { return liveMembers(h.interpreter).empty(); }))
      << liveMembers(h.interpreter).size() << " process(es) of the script left";
  EXPECT_FALSE(alive(h.helper));
  EXPECT_EQ(tmpFiles(), std::vector<std::string>{});
  EXPECT_TRUE(fs::is_empty(dir() / "tmp")) << "the program's own folder stayed";
}

INSTANTIATE_TEST_SUITE_P(Table, StopBySignal, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const testing::TestParamInfo<int>& i) {
                           return std::string(i.param == SIGTERM  ? "SIGTERM"
                                              : i.param == SIGINT ? "SIGINT"
                                                                  : "SIGHUP");
                         });

// A cancellation from the client ends the running call as a time-out
// would: its script and what that started are killed, and nothing is
// written for it; the next request in line is answered.
TEST_F(Stop, ACancelledCallEndsItsScriptAndIsNotAnswered) {
  start(true);
  const int id = client_->callAsync("computer_screenshot", R"({"window_id":1001})");
  const Hang h = waitForHang();
  ASSERT_GT(h.interpreter, 0) << "the capture never reached the interpreter";
  client_->notify("notifications/cancelled", cat(R"({"requestId":)", id, "}"));
  // tools/list waits for the cancelled call to end: the next line is its.
  const json::Value next = client_->request("tools/list", "{}");
  ASSERT_NE(next.find("result"), nullptr) << json::write(next);
  EXPECT_EQ(json::write(*next.find("id")), std::to_string(id + 1));
  EXPECT_TRUE(soon([&] { return liveMembers(h.interpreter).empty(); }))
      << liveMembers(h.interpreter).size() << " process(es) of the script left";
  EXPECT_FALSE(alive(h.helper));
  EXPECT_EQ(client_->finish(), 0);
}

TEST_F(Stop, AKilledServerTakesItsInterpreterAlong) {
  start(true);
  const Hang h = hangInCapture();
  ASSERT_GT(h.interpreter, 0) << "the capture never reached the interpreter";
  ASSERT_EQ(::kill(client_->pid(), SIGKILL), 0);
  const int status = client_->waitExit(5s);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << describe(status);
  EXPECT_TRUE(soon([&] { return !alive(h.interpreter); }))
      << "interpreter " << h.interpreter << " outlived the killed server";
  // Nothing of the server runs after SIGKILL: what the script started
  // itself and the temporary files are left; the fixture removes them.
}

TEST_F(Stop, EndOfInputAfterCallsExitsZero) {
  start(false);
  Reply shot = client_->call("computer_screenshot", R"({"window_id":1001})");
  EXPECT_FALSE(shot.isError) << shot.text;
  EXPECT_EQ(shot.images.size(), 1u);
  EXPECT_FALSE(client_->call("computer_list_displays", "{}").isError);
  client_->closeInput();
  const int status = client_->waitExit(5s);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describe(status);
  EXPECT_TRUE(fs::is_empty(dir() / "tmp")) << "the program's own folder stayed";
}

TEST_F(Stop, AnIdleServerEndsByTheSignal) {
  start(false);
  ASSERT_EQ(::kill(client_->pid(), SIGTERM), 0);
  const int status = client_->waitExit(5s);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << describe(status);
}

// Waits up to `limit` for the process to end; past it, kills it.
int waitStatus(pid_t pid, std::chrono::milliseconds limit) {
  int status = 0;
  const auto until = std::chrono::steady_clock::now() + limit;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  return status;
}

// Sends one MCP request over HTTP without waiting for the answer; returns
// the open connection. The start-up line may come just before the
// listener accepts: connecting is tried for up to five seconds.
int postAsync(int port, const std::string& token, const std::string& body) {
  int s = -1;
  for (int i = 0; i < 500 && s < 0; ++i) {
    s = testsupport::connectLoopback(static_cast<uint16_t>(port));
    if (s < 0) std::this_thread::sleep_for(10ms);
  }
  if (s < 0) return -1;
  const std::string req = cat("POST /mcp HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer ", token,
                              "\r\nContent-Type: application/json\r\nContent-Length: ",
                              body.size(), "\r\n\r\n", body);
  (void)!::write(s, req.data(), req.size());
  return s;
}

class Serve : public Stop {
 protected:
  void TearDown() override {
    if (pid_ > 0) waitStatus(std::exchange(pid_, 0), 0ms);
    if (conn_ >= 0) ::close(conn_);
    Stop::TearDown();
  }

  // Starts `serve` on a free loopback port; true once its start-up line is
  // out.
  bool startServe() {
    port_ = testsupport::freeLoopbackPort();
    const std::string program = programUnderTest();
    log_ = (dir() / "serve.err").string();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> args = {program, "serve", "--addr", cat("127.0.0.1:", port_),
                                     "--token", "t0k"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int err = ::posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (err != 0) return false;
    for (int i = 0; i < 500 && slurp(log_).empty(); ++i) std::this_thread::sleep_for(10ms);
    return slurp(log_).find(cat("http://127.0.0.1:", port_)) != std::string::npos;
  }

  // Its status once it ended, within `limit`.
  int stopWith(int sig, std::chrono::milliseconds limit) {
    ::kill(pid_, sig);
    return waitStatus(std::exchange(pid_, 0), limit);
  }

  pid_t pid_ = 0;
  int port_ = 0, conn_ = -1;
  std::string log_;
};

// Over HTTP the listener ends with the root context; the program must
// still end by the signal, not return 0 from main before the stop handler.
TEST_F(Serve, IdleEndsByTheSignal) {
  ASSERT_TRUE(startServe()) << slurp(log_);
  const int status = stopWith(SIGTERM, 5s);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << describe(status);
}

TEST_F(Serve, ARunningCallEndsAndLeavesNothing) {
  ::setenv("OXEL_FAKEPS_HANG", "wincapture", 1);
  ASSERT_TRUE(startServe()) << slurp(log_);
  conn_ = postAsync(port_, "t0k",
                    R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":)"
                    R"({"name":"computer_screenshot","arguments":{"window_id":1001}}})");
  ASSERT_GE(conn_, 0);
  const Hang h = waitForHang();
  ASSERT_GT(h.interpreter, 0) << "the capture never reached the interpreter";
  // The script and the capture; a warm interpreter starting beside the
  // call holds its self-test file only for a moment.
  EXPECT_TRUE(soon([&] { return tmpFiles().size() == 2u; })) << tmpFiles().size();
  const int status = stopWith(SIGTERM, 8s);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << describe(status);
  EXPECT_TRUE(soon([&] { return liveMembers(h.interpreter).empty(); }))
      << liveMembers(h.interpreter).size() << " process(es) of the script left";
  EXPECT_FALSE(alive(h.helper));
  EXPECT_EQ(tmpFiles(), std::vector<std::string>{});
  EXPECT_TRUE(fs::is_empty(dir() / "tmp")) << "the program's own folder stayed";
}

}  // namespace
}  // namespace oxel::e2e
