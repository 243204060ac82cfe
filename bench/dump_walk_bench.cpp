// The element dump through one warm real interpreter of the real-PowerShell
// stage (tests/realps): the interpreted walk the back end used to send
// (tests/realps/oracle) beside the compiled dump it sends now, taking turns
// on the bench world (300 rows), after a warm-up that starts the
// interpreter and compiles each class. p50 and p95 of each, and of the
// application list that computer_get_app_state runs before its dump.
//   dump_walk_bench [runs]   (default 50)
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "benchworld.h"
#include "computer/desktop_rules.h"
#include "dump_oracle.h"
#include "windows/apps.h"
#include "windows/elements.h"
#include "windows/scriptrun.h"
#include "world.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace oxel;

namespace {

double pct(std::vector<double> ms, double p) {
  std::sort(ms.begin(), ms.end());
  return ms[static_cast<size_t>(p * static_cast<double>(ms.size() - 1) + 0.5)];
}

struct Run {
  const char* name;
  std::function<Result<std::string>()> run;
  std::vector<double> ms;
  std::string out;
};

int compare(int runs, const std::string& pid) {
  computer::ScriptRunner runner(computer::ScriptMode::kWarm);
  const Context ctx = Context::background();
  const computer::DumpLimits limits = computer::dumpLimits(0);
  const std::vector<std::string> args = {pid, std::to_string(limits.maxDepth),
                                         std::to_string(limits.maxRows)};
  const std::string walk = realps::walkDumpScript();
  auto dump = [&](std::string_view script) {
    return [&, script] { return runner.runScriptFile(ctx, std::chrono::seconds(60), script, args); };
  };
  const std::string apps = computer::scripts::apps();
  Run all[] = {{"walk (before)", dump(walk), {}, {}},
               {"compiled (now)", dump(computer::scripts::dump()), {}, {}},
               {"app list", [&] { return runner.runInline(ctx, apps); }, {}, {}}};
  for (int i = -3; i < runs; ++i) {
    for (Run& r : all) {
      const auto t0 = Clock::now();
      auto out = r.run();
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      if (!out) {
        std::fprintf(stderr, "dump_walk_bench: %s: %s\n", r.name, out.error().message().c_str());
        return 1;
      }
      if (i >= 0) r.ms.push_back(ms);
      r.out = std::move(*out);
    }
  }
  runner.shutdown();
  if (all[0].out != all[1].out) {
    std::fprintf(stderr, "dump_walk_bench: the two dumps differ\n");
    return 1;
  }
  std::printf("%d dumps of each, %zu rows, one warm real PowerShell\n", runs,
              computer::parseDumpRows(all[1].out).size());
  std::printf("%-16s %9s %9s\n", "script", "p50", "p95");
  for (const Run& r : all) {
    std::printf("%-16s %6.1f ms %6.1f ms\n", r.name, pct(r.ms, 0.5), pct(r.ms, 0.95));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  const fs::path dir = fs::temp_directory_path() / ("oxel-dump-walk-bench-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "tmp");
  int status = 0;
  try {
    realps::World w(dir, bench::world());
    bench::useWorld(w, dir);
    status = compare(runs, std::to_string(w.pid("benchapp")));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dump_walk_bench: %s\n", e.what());
    status = 1;
  }
  fs::remove_all(dir);
  return status;
}
