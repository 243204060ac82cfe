// Wall time of a snapshot's element dump (LinuxPlatform::dumpElements, in
// this process) on the live test desktop: the children of elements asked
// for together beside one by one, alternating call by call in the same
// run. p50 and p95 over N dumps of each, on the test application with 300
// buttons (the row cap), Firefox ESR on a page of about a hundred rows,
// and Debian's GTK 4 widget factory. Where the time goes: the CPU time per
// dump (asked for together) of this process, of the application and of
// the desktop's D-Bus daemons; the rest of the wall time is waiting.
//   tests/desktop/desktop.sh -- tree_bench [dumps [name]]
// (default 30 dumps; with a name, only the applications whose name holds it)
#include <dirent.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/context.h"
#include "browsers.h"
#include "computer/desktop_rules.h"
#include "desktop_app.h"
#include "linux/fetch.h"
#include "linux/linux_platform.h"
#include "toolcalls.h"

namespace fs = std::filesystem;
using oxel::Context;
using oxel::bench::pct;
using oxel::computer::LinuxPlatform;
using oxel::computer::atspi::Fetch;
using Clock = std::chrono::steady_clock;
namespace desktop = oxel::desktoptest;

namespace {

struct Target {
  std::string name;
  std::vector<std::string> argv;
  size_t minRows;  // the dump is measured once it holds this many rows
};

// CPU seconds (user and system) of a process from /proc; 0 when it is gone.
double cpuOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  // Fields after the command: state is field 3, utime 14 and stime 15.
  std::vector<std::string> f;
  size_t at = close + 2;
  while (at < stat.size() && f.size() < 13) {
    const size_t end = stat.find(' ', at);
    f.push_back(stat.substr(at, end - at));
    at = end == std::string::npos ? stat.size() : end + 1;
  }
  if (f.size() < 13) return 0;
  return (std::stod(f[11]) + std::stod(f[12])) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double cpuOfSelf() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

// Every dbus-daemon's CPU seconds: the session bus and the accessibility
// bus the questions travel over.
double cpuOfBuses() {
  double sum = 0;
  DIR* d = ::opendir("/proc");
  if (d == nullptr) return 0;
  while (dirent* e = ::readdir(d)) {
    const pid_t pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (std::getline(comm, name) && name == "dbus-daemon") sum += cpuOf(pid);
  }
  ::closedir(d);
  return sum;
}

size_t rowsOf(LinuxPlatform& p, pid_t pid) {
  auto rows = p.dumpElements(Context::background().withTimeout(std::chrono::seconds(20)), pid,
                             oxel::computer::dumpLimits(0));
  return rows ? rows->size() : 0;
}

void measure(const Target& t, int dumps) {
  desktop::App app(t.argv);
  LinuxPlatform together(Fetch::kTogether), oneByOne(Fetch::kOneByOne);
  size_t rows = 0;
  if (!desktop::eventually([&] { return (rows = rowsOf(together, app.pid())) >= t.minRows; },
                           std::chrono::seconds(90))) {
    throw std::runtime_error(t.name + " never showed " + std::to_string(t.minRows) +
                             " rows (last " + std::to_string(rows) + ")");
  }
  std::vector<double> ms[2];
  LinuxPlatform* ways[2] = {&together, &oneByOne};
  double self = 0, application = 0, buses = 0;  // CPU seconds of the together dumps
  for (int i = 0; i < dumps; ++i) {
    for (int w = 0; w < 2; ++w) {
      const double self0 = cpuOfSelf(), app0 = cpuOf(app.pid()), buses0 = w ? 0 : cpuOfBuses();
      const auto t0 = Clock::now();
      rows = rowsOf(*ways[w], app.pid());
      ms[w].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      if (w == 0) {
        self += cpuOfSelf() - self0;
        application += cpuOf(app.pid()) - app0;
        buses += cpuOfBuses() - buses0;
      }
    }
  }
  const double perDump = 1000.0 / dumps;
  std::printf("%-22s %5zu %8.1f ms %8.1f ms %10.1f ms %10.1f ms %6.1fx %7.1f %7.1f %7.1f\n",
              t.name.c_str(), rows, pct(ms[0], 0.5), pct(ms[0], 0.95), pct(ms[1], 0.5),
              pct(ms[1], 0.95), pct(ms[1], 0.5) / pct(ms[0], 0.5), self * perDump,
              application * perDump, buses * perDump);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int dumps = argc > 1 ? std::atoi(argv[1]) : 30;
  const std::string only = argc > 2 ? argv[2] : "";
  if (std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "tree_bench: run it on the test desktop: tests/desktop/desktop.sh -- %s\n", argv[0]);
    return 2;
  }
  const fs::path dir = fs::temp_directory_path() / ("oxel-tree-bench-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "profile");
  const std::vector<Target> targets = {
      {"test app, 300 buttons", {desktop::testAppPath(), "--buttons", "300"}, 300},
      {"Firefox page", desktop::Firefox::argv((dir / "profile").string(),
                                              desktop::pageUrl("page.html")), 80},

      {"gtk4-widget-factory", {"env", "GSK_RENDERER=cairo", "gtk4-widget-factory"}, 50},
  };
  int status = 0;
  try {
    std::printf("%d dumps of each, alternating\n", dumps);
    std::printf("%-22s %5s %11s %11s %13s %13s %7s %7s %7s %7s\n", "application", "rows",
                "together p50", "p95", "one by one p50", "p95", "p50 x", "cpu ms", "app ms",
                "bus ms");
    for (const Target& t : targets) {
      if (t.name.find(only) != std::string::npos) measure(t, dumps);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tree_bench: %s\n", e.what());
    status = 1;
  }
  fs::remove_all(dir);
  return status;
}
