// LinuxPlatform: Apps and ActivateApp over the top-level windows and /proc.
#include "linux/apps.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "base/format.h"
#include "base/numbers.h"
#include "computer/desktop_rules.h"
#include "linux/atspi.h"
#include "linux/linux_platform.h"
#include "linux/toplevels.h"
#include "process/detached.h"

namespace oxel::computer {
namespace procfs {
namespace {

std::string_view baseName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

std::string processName(const NameSources& s) {
  std::string_view exe = s.exe;
  constexpr std::string_view kDeleted = " (deleted)";
  if (exe.ends_with(kDeleted)) exe.remove_suffix(kDeleted.size());
  if (std::string_view name = baseName(exe); !name.empty()) return std::string(name);
  std::string_view argv0 = s.cmdline;
  argv0 = argv0.substr(0, argv0.find('\0'));
  if (std::string_view name = baseName(argv0); !name.empty()) return std::string(name);
  std::string_view comm = s.comm;
  if (comm.ends_with('\n')) comm.remove_suffix(1);
  return std::string(comm);
}

NameSources readNameSources(int64_t pid) {
  const std::string dir = cat("/proc/", pid, "/");
  NameSources s;
  char target[4096];
  const ssize_t n = ::readlink((dir + "exe").c_str(), target, sizeof target);
  if (n > 0) s.exe.assign(target, static_cast<size_t>(n));
  s.cmdline = fileText(dir + "cmdline");
  s.comm = fileText(dir + "comm");
  return s;
}

std::optional<std::chrono::milliseconds> processAge(std::string_view stat,
                                                    std::string_view uptime, long ticks) {
  // Field 22 is the start time in ticks since boot; fields 3 on follow the
  // command name's closing parenthesis.
  const size_t close = stat.rfind(')');
  if (close == std::string_view::npos || ticks <= 0) return std::nullopt;
  std::vector<std::string_view> fields;
  for (std::string_view f : split(stat.substr(close + 1), " ")) {
    if (!f.empty()) fields.push_back(f);
  }
  constexpr size_t kStartTime = 22 - 3;
  if (fields.size() <= kStartTime) return std::nullopt;
  const auto start = parseInt64(fields[kStartTime]);
  const std::string_view up = uptime.substr(0, uptime.find(' '));
  const size_t dot = up.find('.');
  const auto whole = parseInt64(up.substr(0, dot));
  if (!start || !whole || *start < 0) return std::nullopt;
  int64_t upMs = *whole * 1000;
  if (dot != std::string_view::npos) {
    const std::string_view frac = up.substr(dot + 1, 2);
    if (auto f = parseInt64(frac); f && frac.size() == 2) upMs += *f * 10;
  }
  const int64_t startMs = *start * 1000 / ticks;
  return std::chrono::milliseconds(std::max<int64_t>(0, upMs - startMs));
}

std::optional<std::chrono::milliseconds> processAge(int64_t pid) {
  const std::string stat = fileText(cat("/proc/", pid, "/stat"));
  if (stat.empty()) return std::nullopt;
  return processAge(stat, fileText("/proc/uptime"), ::sysconf(_SC_CLK_TCK));
}

}  // namespace procfs

namespace {

// Whether the accessibility bus shows a window of a process of that name.
using ShowsWindow = std::function<Result<bool>(const Context&, std::string_view name)>;

// The applications and the windows they were found from, on one connection.
struct Desktop {
  std::vector<x11::TopLevel> windows;  // bottom to top
  std::vector<AppInfo> apps;           // by name, then process id
};

Result<Desktop> readDesktop(const x11::Connection& c) {
  auto windows = x11::topLevels(c);
  if (!windows) return fail(windows.error());
  const ::Window active = x11::activeWindow(c);
  std::map<int64_t, AppInfo> byPid;
  for (const x11::TopLevel& t : *windows) {
    if (t.pid <= 0 || byPid.contains(t.pid)) continue;
    std::string name = procfs::processName(procfs::readNameSources(t.pid));
    // Gone since its window was read (or on another machine): not an app.
    if (name.empty()) continue;
    byPid[t.pid] = AppInfo{.pid = t.pid, .name = std::move(name)};
  }
  for (const x11::TopLevel& t : *windows) {
    if (t.id == active && byPid.contains(t.pid)) byPid[t.pid].frontmost = true;
  }
  Desktop d{.windows = std::move(*windows)};
  for (auto& [pid, app] : byPid) d.apps.push_back(std::move(app));
  std::ranges::stable_sort(d.apps, [](const AppInfo& a, const AppInfo& b) {
    return std::tie(a.name, a.pid) < std::tie(b.name, b.pid);
  });
  return d;
}

// The app the agent means: the first of that exact name, else the first
// whose name differs only in case.
const AppInfo* findApp(const std::vector<AppInfo>& apps, std::string_view name) {
  for (const AppInfo& a : apps) {
    if (a.name == name) return &a;
  }
  for (const AppInfo& a : apps) {
    if (sameName(a.name, name)) return &a;
  }
  return nullptr;
}

// The window list can miss a running application for a moment (the
// manager not yet listing a new window, one being remapped, another of the
// same program closing). When the accessibility bus shows a window of a
// process of that name, activation looks again for this long rather than
// start a second instance.
constexpr auto kRelookLimit = std::chrono::seconds(2);
constexpr auto kRelookStep = std::chrono::milliseconds(50);

Status activateOrStart(const Context& ctx, std::string_view name,
                       const ShowsWindow& showsWindow) {
  if (name.empty()) return fail("名称为空", ErrorKind::kNotFound);
  if (name.find('\0') != std::string_view::npos || name.find('/') != std::string_view::npos) {
    return fail("名称应为程序名（不含 / 或 NUL），不是路径");
  }
  auto c = x11::Connection::open();
  if (!c) return fail(c.error());
  std::optional<Clock::time_point> relookUntil;
  for (;;) {
    auto desktop = readDesktop(*c);
    if (!desktop) return fail(desktop.error());
    if (const AppInfo* app = findApp(desktop->apps, name)) {
      auto top = std::ranges::find_if(desktop->windows.rbegin(), desktop->windows.rend(),
                                      [&](const x11::TopLevel& t) { return t.pid == app->pid; });
      return x11::activate(ctx, *c, top->id);
    }
    if (!relookUntil) {
      auto shows = showsWindow(ctx, name);
      if (!shows) return fail(shows.error());
      if (!*shows) break;
      relookUntil = Clock::now() + kRelookLimit;
    }
    if (Clock::now() >= *relookUntil) {
      return fail(cat("应用正在运行（无障碍总线上可见其窗口），但其窗口 ", kRelookLimit.count(),
                      " 秒内未出现在窗口列表中；未启动新实例"),
                  ErrorKind::kNotFound);
    }
    if (auto st = ctx.sleep(kRelookStep); !st) return st;
  }
  if (auto e = ctx.err()) return fail(*e);
  auto started = process::startDetached(std::string(name));
  if (!started) return fail(started.error());
  return {};
}

}  // namespace

Result<std::vector<AppInfo>> LinuxPlatform::apps(const Context& ctx) {
  if (auto e = ctx.err()) return fail(*e);
  auto c = x11::Connection::open();
  if (!c) return fail(c.error());
  auto desktop = readDesktop(*c);
  if (!desktop) return fail(desktop.error());
  return std::move(desktop->apps);
}

Result<bool> LinuxPlatform::showsWindowOnBus(const Context& ctx, std::string_view name) {
  std::lock_guard lock(atspiMu_);
  // Without the bus nothing more is known than the window list says.
  if (auto st = readyAtspi(ctx); !st) return false;
  auto pids = atspi::applications(ctx);
  if (!pids) return fail(pids.error());
  for (int64_t pid : *pids) {
    if (!sameName(procfs::processName(procfs::readNameSources(pid)), name)) continue;
    auto wins = atspi::windows(ctx, pid);
    if (!wins) return fail(wins.error());
    if (!wins->empty()) return true;
  }
  return false;
}

Status LinuxPlatform::activateApp(const Context& ctx, std::string_view name) {
  return activateOrStart(ctx, name, [this](const Context& c, std::string_view n) {
    return showsWindowOnBus(c, n);
  });
}

}  // namespace oxel::computer
