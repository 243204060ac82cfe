// The X11 program on a desktop of its own (--virtual-desktop), with no
// DISPLAY to start from: it serves there, applications it starts run
// there, and every way it ends leaves no process of the desktop behind. And
// an X server that goes away under the program: answers, not a dead
// process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/format.h"
#include "desktop_app.h"
#include "mcp_client.h"
#include "x11_program.h"

namespace oxel::desktoptest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::McpClient;
using e2e::Reply;

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Text the program cannot type from the keyboard map: every few
// characters it lends keycodes and waits for them to be handled, so that
// the call talks to the X server for seconds.
std::string longForeignText() {
  std::string s;
  for (char32_t cp = 0x4e00; cp < 0x4e00 + 400; ++cp) appendRune(s, cp);
  return s;
}

class OwnDesktop : public testing::Test {
 protected:
  void SetUp() override {
    // Short: the bus's socket lives inside, and socket names are short.
    static int n = 0;
    dir_ = fs::temp_directory_path() / cat("oxel-own-", ::getpid(), "-", ++n);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    client_.reset();
    for (pid_t p : ours()) ::kill(p, SIGKILL);
    fs::remove_all(dir_);
  }

  // The program as a host without a display starts it; the desktop's
  // folder lands in the test's own folder (TMPDIR), which tells its
  // processes from every other desktop's. Standard error goes to a file.
  std::string wrapper(const std::string& args, const std::string& before = "",
                      const std::string& env = "-u DISPLAY") {
    const fs::path w = dir_ / "run";
    std::ofstream(w) << "#!/bin/sh\n" << before << "exec env " << env << " TMPDIR=" << dir_.string()
                     << " " << x11Program() << " " << args << " 2>" << (dir_ / "stderr").string()
                     << "\n";
    fs::permissions(w, fs::perms::owner_all);
    return w.string();
  }

  void start(const std::string& args = "--virtual-desktop=1280x800") {
    client_ = std::make_unique<McpClient>(wrapper(args), std::chrono::seconds(60));
  }

  // The processes whose runtime folder is a desktop of this test's.
  std::vector<pid_t> ours() const {
    const std::string mark = cat("XDG_RUNTIME_DIR=", dir_.string(), "/oxel-desktop-");
    std::vector<pid_t> out;
    for (const auto& e : fs::directory_iterator("/proc")) {
      const std::string name = e.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream in(e.path() / "environ", std::ios::binary);
      for (std::string var; std::getline(in, var, '\0');) {
        if (var.starts_with(mark)) {
          out.push_back(std::atoi(name.c_str()));
          break;
        }
      }
    }
    return out;
  }

  std::string names(const std::vector<pid_t>& pids) const {
    std::string out;
    for (pid_t p : pids) out += cat(p, ":", readAll(cat("/proc/", p, "/comm")));
    return out;
  }

  pid_t ourProcess(const std::string& comm) const {
    for (pid_t p : ours()) {
      if (readAll(cat("/proc/", p, "/comm")) == comm + "\n") return p;
    }
    return -1;
  }

  bool desktopFolderLeft() const {
    for (const auto& e : fs::directory_iterator(dir_)) {
      if (e.path().filename().string().starts_with("oxel-desktop-")) return true;
    }
    return false;
  }

  Reply ok(const std::string& tool, const std::string& args) {
    Reply r = client_->call(tool, args);
    EXPECT_FALSE(r.isError) << tool << " " << args << ": " << r.text;
    return r;
  }

  fs::path dir_;
  std::unique_ptr<McpClient> client_;
};

TEST_F(OwnDesktop, ServesAnApplicationItStartsAndEndsItAtTheEndOfInput) {
  start("--virtual-desktop");
  const std::string size = ok("computer_screen_size", "{}").text;
  EXPECT_NE(size.find("1920"), std::string::npos) << size;
  EXPECT_NE(size.find("1080"), std::string::npos) << size;
  EXPECT_NE(ourProcess("Xvfb"), -1) << names(ours());
  EXPECT_NE(ourProcess("dbus-daemon"), -1) << names(ours());
  ok("computer_activate_app", R"({"name":"gtk3-widget-factory"})");
  Reply state;
  EXPECT_TRUE(eventually([&] {
    state = client_->call("computer_get_app_state", R"({"app":"gtk3-widget-factory"})");
    return !state.isError && std::regex_search(state.text, std::regex(R"(\[\d+\] \S+ .*\(\d+,\d+ \d+x\d+\))"));
  }, 40s)) << state.text;
  // Rows of controls, not only the window: the accessibility bus works.
  EXPECT_GE(std::count(state.text.begin(), state.text.end(), '\n'), 50) << state.text;
  EXPECT_NE(ourProcess("gtk3-widget-fac"), -1) << names(ours());
  EXPECT_EQ(client_->finish(), 0);
  EXPECT_TRUE(eventually([&] { return ours().empty(); }, 5s)) << names(ours());
  EXPECT_FALSE(desktopFolderLeft());
  EXPECT_EQ(readAll(dir_ / "stderr"), "");
}

// A stop signal ends the program by that signal after the desktop ended;
// a kill ends the desktop's programs through their parent-death signal,
// and what the bus started follows its bus.
TEST_F(OwnDesktop, EveryStopSignalAndAKillLeaveNothingBehind) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
    SCOPED_TRACE(strsignal(sig));
    start();
    EXPECT_NE(ok("computer_screen_size", "{}").text.find("1280"), std::string::npos);
    // Through the accessibility bus: what the bus activates must end too.
    ok("computer_list_apps", "{}");
    EXPECT_FALSE(ours().empty());
    ::kill(client_->pid(), sig);
    const int status = client_->waitExit(15s);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_TRUE(eventually([&] { return ours().empty(); }, 5s)) << names(ours());
    if (sig != SIGKILL) {
      EXPECT_FALSE(desktopFolderLeft());
    }
    client_.reset();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
}

// A part of the desktop that dies (mid-call) takes the desktop down, and
// the program ends with one line saying which.
TEST_F(OwnDesktop, ItsXServerOrBusDyingEndsTheProgramWithOneLine) {
  const std::pair<std::string, std::string> parts[] = {{"Xvfb", "X 服务器已结束"},
                                                       {"dbus-daemon", "D-Bus 已结束"}};
  for (const auto& [comm, said] : parts) {
    SCOPED_TRACE(comm);
    start();
    const pid_t part = ourProcess(comm);
    ASSERT_NE(part, -1) << names(ours());
    client_->callAsync("computer_type", cat(R"({"text":")", longForeignText(), R"("})"));
    std::this_thread::sleep_for(500ms);
    ::kill(part, SIGKILL);
    const int status = client_->waitExit(20s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(readAll(dir_ / "stderr"),
              cat("oxel-computer: 虚拟桌面的 ", said, "（信号 ", SIGKILL, "）\n"));
    EXPECT_TRUE(eventually([&] { return ours().empty(); }, 5s)) << names(ours());
    EXPECT_FALSE(desktopFolderLeft());
    client_.reset();
  }
}

// On a display of someone else's that goes away, the program answers the
// call that was running and every later one, and ends normally.
TEST_F(OwnDesktop, AnXServerGoingAwayMidCallGetsAnswersAndANormalEnd) {
  const fs::path number = dir_ / "display", pid = dir_ / "xvfb.pid";
  const std::string xvfb = cat(
      "Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>", number.string(),
      " >/dev/null 2>&1 &\necho $! >", pid.string(), "\n", "while [ ! -s ", number.string(),
      " ]; do sleep 0.05; done\n");
  client_ = std::make_unique<McpClient>(
      wrapper("", xvfb, cat("DISPLAY=:$(head -n1 ", number.string(), ")")), 60s);
  EXPECT_NE(ok("computer_screen_size", "{}").text.find("800"), std::string::npos);
  const pid_t x = std::stoi(readAll(pid));
  std::jthread killer([x] {
    std::this_thread::sleep_for(500ms);
    ::kill(x, SIGKILL);
  });
  // The running call's answer, then a later call's: errors, both.
  Reply typed = client_->call("computer_type", cat(R"({"text":")", longForeignText(), R"("})"));
  killer.join();
  EXPECT_TRUE(typed.isError) << typed.text;
  Reply after = client_->call("computer_screen_size", "{}");
  EXPECT_TRUE(after.isError) << after.text;
  EXPECT_NE(after.text.find("X"), std::string::npos) << after.text;
  EXPECT_EQ(client_->finish(), 0);
  const std::string err = readAll(dir_ / "stderr");
  EXPECT_EQ(err.find("XIO"), std::string::npos) << err;
}

struct Refusal {
  std::string args, env;
  int exit;
  std::string stderrText;
};

// Refused before anything starts, each with its one line.
TEST_F(OwnDesktop, BadSizesAndMissingProgramsAreRefusedWithOneLine) {
  const std::string usage = "Usage of oxel-computer:\n";
  const std::string size = "虚拟桌面尺寸 \"10x10\" 无效：应为 宽x高，各在 64–8192 像素之间（如 1920x1080）";
  const Refusal cases[] = {
      {"--virtual-desktop=10x10", "-u DISPLAY", 2,
       cat("invalid value \"10x10\" for flag -virtual-desktop: ", size, "\n", usage)},
      {"--virtual-desktop=", "-u DISPLAY", 2,
       "invalid value \"\" for flag -virtual-desktop: 虚拟桌面尺寸 \"\" 无效：应为 宽x高，各在 "
       "64–8192 像素之间（如 1920x1080）\n" + usage},
      {"serve --virtual-desktop=10x10", "-u DISPLAY", 1,
       cat("oxel-computer: -virtual-desktop \"10x10\"：", size, "\n")},
      {"--virtual-desktop", "-u DISPLAY PATH=/nonexistent", 1,
       "oxel-computer: 虚拟桌面缺少软件包：xvfb dbus-daemon（Debian/Ubuntu：apt-get install xvfb "
       "dbus-daemon）\n"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.args + " with " + c.env);
    const std::string run = wrapper(c.args, "", c.env);
    const int status = std::system(cat(run, " </dev/null >/dev/null").c_str());
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), c.exit);
    EXPECT_EQ(readAll(dir_ / "stderr"), c.stderrText);
    EXPECT_TRUE(ours().empty());
  }
}

}  // namespace
}  // namespace oxel::desktoptest
