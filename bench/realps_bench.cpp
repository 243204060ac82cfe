// Wall time per script kind under the real interpreter of the
// real-PowerShell stage (tests/realps), one interpreter start per call as
// the back end makes it: p50 and p95 over N runs of each kind.
//   realps_bench [runs]   (default 20)
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "computer/desktop_rules.h"
#include "computer/platform.h"
#include "windows/windows_platform.h"

namespace fs = std::filesystem;
using oxel::Context;
using oxel::computer::Button;
using oxel::computer::dumpLimits;
using oxel::computer::WindowsPlatform;

namespace {

// One window of 20 groups of 20 buttons: more rows than the dump's cap of 300.
std::string world() {
  std::string kids;
  for (int g = 0; g < 20; ++g) {
    std::string buttons;
    for (int b = 0; b < 20; ++b) {
      buttons += std::string(b ? "," : "") + R"({"type":"Button","name":"b)" + std::to_string(g) +
                 "-" + std::to_string(b) + R"(","rect":[10,10,20,20],"patterns":["Invoke"]})";
    }
    kids += std::string(g ? "," : "") + R"({"type":"Group","name":"g)" + std::to_string(g) +
            R"(","rect":[0,0,100,100],"children":[)" + buttons + "]}";
  }
  return R"({"displays":[{"name":"\\\\.\\DISPLAY1","x":0,"y":0,"w":1920,"h":1080,"primary":true}],)"
         R"("cursor":[0,0],"foreground":1001,"windows":[{"hwnd":1001,"pid":4242,"type":"Window",)"
         R"("name":"Bench","rect":[0,0,800,600],"children":[)" + kids + "]}]}";
}

void report(const char* kind, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  auto pct = [&](double p) { return ms[static_cast<size_t>(p * (ms.size() - 1) + 0.5)]; };
  std::printf("%-14s p50 %7.0f ms   p95 %7.0f ms   (%zu runs)\n", kind, pct(0.5), pct(0.95),
              ms.size());
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
  const fs::path dir = fs::temp_directory_path() / ("oxel-realps-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "world.json") << world();
  const char* path = std::getenv("PATH");
  ::setenv("PATH", (std::string(OXEL_REALPS_BIN) + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
  ::setenv("OXEL_WORLD", (dir / "world.json").c_str(), 1);
  ::setenv("OXEL_WORLD_LOG", (dir / "log").c_str(), 1);

  WindowsPlatform p;
  const Context ctx = Context::background();
  const std::vector<std::pair<const char*, std::function<bool()>>> kinds = {
      {"pointer click", [&] { return bool(p.click(ctx, {10, 10}, Button::kLeft, 1)); }},
      {"displays", [&] { return bool(p.displays(ctx)); }},
      {"window list", [&] { return bool(p.appWindows(ctx, 4242)); }},
      {"dump 300 rows", [&] {
         auto n = p.dumpElements(ctx, 4242, dumpLimits(10));
         return n && n->size() == 300;
       }},
      {"element press", [&] {
         auto r = p.pressElement(ctx, {.pid = 4242, .path = "1.1.1", .role = "Button", .name = "b0-0"});
         return r && r->pressed;
       }},
      {"screenshot", [&] { return bool(p.screenshot(ctx, std::nullopt, {})); }},
  };
  int failures = 0;
  for (const auto& [kind, call] : kinds) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      if (!call()) ++failures;
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    report(kind, ms);
  }
  fs::remove_all(dir);
  if (failures) std::fprintf(stderr, "%d calls failed\n", failures);
  return failures ? 1 : 0;
}
