// Wall time per tool call through the X11 program over its standard
// streams on the live test desktop, beside the same calls of the
// PowerShell program run cold in the real interpreter of the
// real-PowerShell stage (tests/realps), in the same run. p50 and p95 over
// N calls of each: computer_click on an element, computer_type of 100
// characters, computer_set_value, computer_get_app_state (300 rows) and a
// full-screen computer_screenshot (1920x1080).
//   tests/desktop/desktop.sh -- desktop_bench [calls]   (default 30)
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "benchworld.h"
#include "desktop_app.h"
#include "mcp_client.h"
#include "toolcalls.h"
#include "world.h"

namespace fs = std::filesystem;
using oxel::e2e::McpClient;
using oxel::e2e::Reply;
using Clock = std::chrono::steady_clock;

namespace {

using oxel::bench::Figures;
using oxel::bench::fullSnapshot;
using oxel::bench::mustCall;
using oxel::bench::pct;

// The index of the first row of that role and name.
int indexOf(const std::string& text, const std::string& role, const std::string& name) {
  std::smatch m;
  const std::regex row("\\[(\\d+)\\] " + role + " \"" + name + "\"");
  if (!std::regex_search(text, m, row)) throw std::runtime_error("no " + role + " " + name);
  return std::stoi(m[1]);
}

// Where the calls go in one program's desktop.
struct Target {
  std::string app, button, field;
};

const std::string kHundred =
    "The quick brown fox jumps over the lazy dog 0123456789 "
    "pack my box with five dozen liquor jugs!!";  // 100 characters

std::vector<Figures> measure(McpClient& c, const Target& t, int calls) {
  auto [id, text] = fullSnapshot(c, t.app);
  const int button = indexOf(text, "Button", t.button);
  const int field = indexOf(text, "Edit", t.field);
  auto at = [&](int index, const std::string& more) {
    return R"({"state_id":")" + id + R"(","index":)" + std::to_string(index) + more + "}";
  };
  // Typing goes to the focus: the field has it from here on.
  mustCall(c, "computer_click", at(field, R"(,"button":"left","clicks":2)"));
  struct Kind {
    const char* tool;
    std::function<std::string()> args;
  };
  const std::vector<Kind> kinds = {
      {"computer_click", [&] { return at(button, ""); }},
      {"computer_type", [&] { return R"({"text":")" + kHundred + R"("})"; }},
      {"computer_set_value", [&] { return at(field, R"(,"value":"hello")"); }},
      {"computer_get_app_state", [&] { return R"({"app":")" + t.app + R"("})"; }},
      {"computer_screenshot", [] { return std::string(R"({"display":0})"); }},
  };
  for (const Kind& k : kinds) {
    if (std::string(k.tool) != "computer_get_app_state") mustCall(c, k.tool, k.args());
  }
  std::vector<Figures> out;
  for (const Kind& k : kinds) {
    // A newer snapshot retires older ones: take one for the element calls.
    if (std::string(k.tool) == "computer_set_value") id = fullSnapshot(c, t.app).id;
    std::vector<double> ms;
    for (int i = 0; i < calls; ++i) {
      const std::string args = k.args();
      const auto t0 = Clock::now();
      mustCall(c, k.tool, args);
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    out.push_back({pct(ms, 0.5), pct(ms, 0.95)});
  }
  return out;
}

std::vector<Figures> x11(int calls, const fs::path& dir) {
  // 300 buttons besides its own widgets: a snapshot hits the row cap.
  oxel::desktoptest::App app({oxel::desktoptest::testAppPath(), "--log", (dir / "app.log").string(),
                              "--buttons", "300"});
  McpClient client(OXEL_X11_PROGRAM, std::chrono::seconds(60));
  if (!oxel::desktoptest::eventually([&] {
        return !client.call("computer_get_app_state", R"({"app":"oxel-testapp"})").isError;
      }, std::chrono::seconds(30))) {
    throw std::runtime_error("the test application never showed up");
  }
  return measure(client, {"oxel-testapp", "Press me", "Name"}, calls);
}

std::vector<Figures> powershellCold(int calls, const fs::path& dir) {
  oxel::realps::World w(dir, oxel::bench::world());
  const std::string oldPath = oxel::bench::useWorld(w, dir);
  McpClient client(OXEL_PROGRAM_COLD, std::chrono::seconds(120));
  auto out = measure(client, {"benchapp", "b0-0", "field"}, calls);
  ::setenv("PATH", oldPath.c_str(), 1);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 30;
  if (std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "desktop_bench: run it on the test desktop: tests/desktop/desktop.sh -- %s\n", argv[0]);
    return 2;
  }
  const fs::path dir = fs::temp_directory_path() / ("oxel-desktop-bench-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "tmp");
  int status = 0;
  try {
    std::printf("%d calls of each, through the program over stdio\n", calls);
    const std::vector<Figures> x = x11(calls, dir);
    const std::vector<Figures> ps = powershellCold(calls, dir);
    const char* names[] = {"click element", "type 100 chars", "set_value", "get_app_state 300",
                           "screenshot 1080p"};
    std::printf("%-18s %9s %9s %11s %11s %8s\n", "tool", "X11 p50", "X11 p95", "PS cold p50",
                "PS cold p95", "p50 x");
    for (size_t i = 0; i < x.size(); ++i) {
      std::printf("%-18s %6.1f ms %6.1f ms %8.1f ms %8.1f ms %7.1fx\n", names[i], x[i].p50,
                  x[i].p95, ps[i].p50, ps[i].p95, ps[i].p50 / x[i].p50);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "desktop_bench: %s\n", e.what());
    status = 1;
  }
  fs::remove_all(dir);
  return status;
}
