// Wall time per tool call through the built program over its standard
// streams, with the real interpreter of the real-PowerShell stage
// (tests/realps): the program as built (warm interpreters) beside its cold
// test build, in the same run. p50 and p95 over N calls of each of
// computer_click (coordinates), computer_list_displays,
// computer_list_apps (the list computer_get_app_state resolves its app
// with), computer_get_app_state (300 rows) and computer_set_value.
//   warm_bench [calls]   (default 50)
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "benchworld.h"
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

struct Kind {
  const char* tool;
  std::function<std::string()> args;
};

// The calls of one program: a short warm-up (the warm build starts its
// interpreter meanwhile, and each interpreter compiles each class once),
// then `calls` timed calls of each kind.
std::vector<Figures> measure(const std::string& program, int calls, bool warm) {
  McpClient client(program, std::chrono::seconds(120));
  std::string id;
  const std::vector<Kind> kinds = {
      {"computer_click", [] { return std::string(R"({"x":100,"y":100})"); }},
      {"computer_list_displays", [] { return std::string("{}"); }},
      {"computer_list_apps", [] { return std::string("{}"); }},
      {"computer_get_app_state", [] { return std::string(R"({"app":"benchapp"})"); }},
      // Row 1 is the window, row 2 the field.
      {"computer_set_value",
       [&] { return R"({"state_id":")" + id + R"(","index":2,"value":"hello"})"; }},
  };
  // The warm build: calls until one is answered fast (its interpreter is
  // up), at most a minute.
  for (auto until = Clock::now() + std::chrono::minutes(1); warm && Clock::now() < until;) {
    const auto t0 = Clock::now();
    mustCall(client, "computer_list_displays", "{}");
    if (Clock::now() - t0 < std::chrono::milliseconds(300)) break;
  }
  id = fullSnapshot(client, "benchapp").id;
  for (const Kind& k : kinds) {
    if (std::string(k.tool) != "computer_get_app_state") mustCall(client, k.tool, k.args());
  }
  std::vector<Figures> out;
  for (const Kind& k : kinds) {
    // A newer snapshot retires older ones: take one for the value writes.
    if (std::string(k.tool) == "computer_set_value") id = fullSnapshot(client, "benchapp").id;
    std::vector<double> ms;
    for (int i = 0; i < calls; ++i) {
      const std::string args = k.args();
      const auto t0 = Clock::now();
      mustCall(client, k.tool, args);
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    out.push_back({pct(ms, 0.5), pct(ms, 0.95)});
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 50;
  const fs::path dir = fs::temp_directory_path() / ("oxel-warm-bench-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "tmp");
  int status = 0;
  try {
    oxel::realps::World w(dir, oxel::bench::world());
    oxel::bench::useWorld(w, dir);
    std::printf("%d calls of each, through the program over stdio, real PowerShell\n", calls);
    const std::vector<Figures> cold = measure(OXEL_PROGRAM_COLD, calls, false);
    const std::vector<Figures> warm = measure(OXEL_PROGRAM, calls, true);
    const char* names[] = {"click", "list_displays", "list_apps", "get_app_state", "set_value"};
    std::printf("%-14s %9s %9s %9s %9s %8s %8s\n", "tool", "cold p50", "cold p95", "warm p50",
                "warm p95", "p50 x", "p95 x");
    for (size_t i = 0; i < cold.size(); ++i) {
      std::printf("%-14s %7.1f ms %7.1f ms %7.1f ms %7.1f ms %7.1fx %7.1fx\n", names[i],
                  cold[i].p50, cold[i].p95, warm[i].p50, warm[i].p95, cold[i].p50 / warm[i].p50,
                  cold[i].p95 / warm[i].p95);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "warm_bench: %s\n", e.what());
    status = 1;
  }
  fs::remove_all(dir);
  return status;
}
