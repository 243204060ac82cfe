// The fixtures of the real-PowerShell tests: a world on disk and the
// environment that leads the interpreter and the stand-ins to it
// (RealPsWorld), and the built program over its standard streams on top of
// that (RealPs).
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "mcp_client.h"
#include "support/program.h"
#include "base/format.h"
#include "process/tempdir.h"
#include "world.h"

namespace oxel::realps {

namespace fs = std::filesystem;
namespace json = boost::json;

inline constexpr std::string_view kDesktop = R"({
  "displays": [
    {"name": "\\\\.\\DISPLAY1", "x": 0, "y": 0, "w": 320, "h": 200, "primary": true, "color": "#203040"},
    {"name": "\\\\.\\DISPLAY2", "x": 320, "y": -40, "w": 160, "h": 100, "primary": false, "color": "#000000"}
  ],
  "cursor": [0, 0],
  "foreground": 1001,
  "windows": [
    {"id": "notepad", "hwnd": 1001, "pid": "$PID:notepad", "type": "Window",
     "name": "无标题 - 记事本", "rect": [10, 20, 300, 200], "color": "#ffffff",
     "children": [
       {"id": "edit", "type": "Edit", "name": "文本编辑器", "value": "abc",
        "rect": [10, 40, 300, 150], "patterns": ["Value"]},
       {"id": "save", "type": "Button", "name": "保存", "rect": [10, 190, 40, 20],
        "patterns": ["Invoke"]},
       {"id": "status", "type": "Text", "name": "status", "rect": [60, 190, 41, 21]}
     ]},
    {"id": "terminal", "hwnd": 2002, "pid": "$PID:WindowsTerminal", "type": "Window",
     "name": "Terminal", "rect": [0, 0, 200, 100],
     "children": [
       {"id": "shell", "type": "Document", "name": "shell", "rect": [0, 20, 200, 80],
        "patterns": ["Value"]}
     ]}
  ]
})";

// Free text that breaks naive quoting: the five characters PowerShell reads
// as a single quote, a subexpression, backticks, a double quote, a line
// break, a leading dash, Chinese and an emoji.
inline const std::string kHostile = "-it's ‘a’ ‚b‛ $(whoami) `t \"q\"\n中文 😀";

inline std::string jsonText(std::string_view s) {
  return json::serialize(json::value(json::string(s)));
}

class RealPsWorld : public testing::Test {
 protected:
  void SetUp() override { start(kDesktop); }

  virtual void start(std::string_view desktop) {
    static const fs::path base = fs::temp_directory_path();  // before TMPDIR moves
    dir_ = base / cat("oxel-realps-", ::getpid(), "-",
                      testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "tmp");
    world_ = std::make_unique<World>(dir_, desktop);
    const char* path = std::getenv("PATH");
    ::setenv("PATH", cat(OXEL_REALPS_BIN, ":", world_->bin().string(), ":",
                         path ? path : "/usr/bin:/bin").c_str(), 1);
    ::setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
    ::setenv("OXEL_WORLD", world_->file().c_str(), 1);
    ::setenv("OXEL_WORLD_LOG", world_->logFile().c_str(), 1);
  }

  // The names in the folder but .NET's own inter-process channels, one per
  // line. An interpreter whose start the program's end cut short is killed,
  // and PowerShell 7 on Linux leaves its channels as files then (on Windows
  // they are pipes, which go with the process).
  static std::string leftBehind(const fs::path& dir) {
    std::string names;
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      if (name.starts_with("CoreFxPipe_PSHost.") || name.starts_with("clr-debug-pipe-") ||
          name.starts_with("dotnet-diagnostic-")) {
        continue;
      }
      names += name + "\n";
    }
    return names;
  }

  void TearDown() override {
    // Scripts a test runs in this process (a platform of its own) keep their
    // files in this process's folder: it must hold none, and then it goes.
    if (auto own = tempdir::own()) {
      EXPECT_TRUE(fs::is_empty(*own)) << "a temporary file was left behind";
    }
    tempdir::removeOwn();
    EXPECT_EQ(leftBehind(dir_ / "tmp"), "") << "a temporary file was left behind";
    world_.reset();
    ::unsetenv("OXEL_PS_CULTURE");
    fs::remove_all(dir_);
  }

  fs::path dir_;
  std::unique_ptr<World> world_;
};

class RealPs : public RealPsWorld {
 protected:
  void start(std::string_view desktop) override {
    RealPsWorld::start(desktop);
    // A dump may take the back end's full minute on a loaded machine.
    client_ = std::make_unique<e2e::McpClient>(testsupport::programUnderTest(),
                                               std::chrono::seconds(90));
  }

  void TearDown() override {
    EXPECT_EQ(client_->finish(), 0);
    RealPsWorld::TearDown();
  }

  e2e::Reply ok(const std::string& tool, const std::string& args) {
    e2e::Reply r = client_->call(tool, args);
    EXPECT_FALSE(r.isError) << tool << " " << args << ": " << r.text;
    return r;
  }

  std::string error(const std::string& tool, const std::string& args) {
    e2e::Reply r = client_->call(tool, args);
    EXPECT_TRUE(r.isError) << tool << " " << args << ": " << r.text;
    return r.text;
  }

  // A snapshot of the app; returns its id and remembers the rendered text.
  std::string snapshot(const std::string& app) {
    e2e::Reply r = ok("computer_get_app_state", cat(R"({"app":")", app, R"("})"));
    std::smatch m;
    EXPECT_TRUE(std::regex_search(r.text, m, std::regex(R"(state_id=(s\d+-\d+))"))) << r.text;
    rendered_ = r.text;
    world_->clearLog();
    return m[1];
  }

  std::string at(const std::string& id, int index, std::string_view more = "") {
    return cat(R"({"state_id":")", id, R"(","index":)", index, more, "}");
  }

  std::unique_ptr<e2e::McpClient> client_;
  std::string rendered_;
};

}  // namespace oxel::realps
