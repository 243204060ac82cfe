#include "computer/appresolve.h"

#include <charconv>
#include <set>
#include <string>
#include <vector>

#include "computer/args.h"
#include "computer/state.h"
#include "base/format.h"
#include "base/numbers.h"

namespace oxel::computer {

namespace {

const std::set<std::string, std::less<>>& terminalNames() {
  static const std::set<std::string, std::less<>> names = {
      "terminal",      "终端",         "iterm2",
      "wezterm",       "kitty",        "ghostty",
      "alacritty",     "xterm",        "gnome-terminal",
      "gnome-terminal-server",         "konsole",
      "windowsterminal",               "windowsterminal.exe",
      "openconsole",   "openconsole.exe",
      "conhost",       "mintty",
  };
  return names;
}

const std::set<std::string, std::less<>>& terminalBundleIDs() {
  static const std::set<std::string, std::less<>> ids = {
      "com.apple.terminal",   "com.googlecode.iterm2",
      "com.github.wez.wezterm", "net.kovidgoyal.kitty",
      "com.mitchellh.ghostty", "org.alacritty",
  };
  return ids;
}

Result<AppInfo> frontmost(const std::vector<AppInfo>& apps) {
  for (const AppInfo& a : apps) {
    if (a.frontmost) return a;
  }
  return fail("未找到前台应用，请用 computer_list_apps 查询后传 app 参数");
}

Result<AppInfo> byPID(const std::vector<AppInfo>& apps, int64_t pid) {
  for (const AppInfo& a : apps) {
    if (a.pid == pid) return a;
  }
  return fail(cat("pid=", pid, " 的应用未在运行（computer_list_apps 查询）"));
}

Result<AppInfo> byName(const std::vector<AppInfo>& apps, std::string_view arg) {
  const std::string q = toLower(arg);
  std::vector<const AppInfo*> candidates;
  for (const AppInfo& a : apps) {
    const std::string n = toLower(a.name);
    const std::string b = toLower(a.bundleId);
    const bool hasBundle = !a.bundleId.empty();
    if (n == q || (hasBundle && b == q)) return a;  // exact beats partial
    if (n.find(q) != std::string::npos ||
        (hasBundle && b.find(q) != std::string::npos)) {
      candidates.push_back(&a);
    }
  }
  if (candidates.size() == 1) return *candidates.front();
  if (candidates.empty()) {
    return fail(cat("未找到应用 ", quote(arg),
                    "（computer_list_apps 查询确切名称/bundle id，或先 "
                    "computer_activate_app 启动）"));
  }
  std::string list;
  for (const AppInfo* a : candidates) {
    if (!list.empty()) list += ", ";
    list += cat(a->name, "(pid=", a->pid, ")");
  }
  return fail(cat("应用名 ", quote(arg), " 匹配多个：", list,
                  "；请传更精确的名称、bundle id 或 pid"));
}

// A whole text read as a double; false when it is not one or out of range.
bool parseDouble(std::string_view s, double& out) {
  if (s.empty()) return false;
  // from_chars takes no plus sign; a second sign after it stays an error.
  std::string_view body = s.front() == '+' ? s.substr(1) : s;
  if (s.front() == '+' && !body.empty() && body.front() == '-') return false;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), out);
  return ec == std::errc() && end == body.data() + body.size();
}

}  // namespace

Result<AppInfo> resolveApp(const Context& ctx, Platform& p,
                           std::string_view app) {
  auto apps = p.apps(ctx);
  if (!apps) return fail(apps.error());
  if (app.empty()) return frontmost(*apps);
  if (auto pid = parseInt64(app)) return byPID(*apps, *pid);
  return byName(*apps, app);
}

Result<bool> verifySetValue(std::string_view written,
                            const std::optional<std::string>& readBack) {
  if (!readBack) return false;
  const std::string_view r = *readBack;
  if (r == written) return true;
  const std::string_view rt = trimSpace(r);
  const std::string_view wt = trimSpace(written);
  if (rt == wt) return true;
  double a = 0, b = 0;
  if (parseDouble(rt, a) && parseDouble(wt, b) && a == b) return true;
  if (r.empty()) return false;
  return fail(cat("设置未生效：目标值 ", quote(trunc(written, 40)), "，回读仍为 ",
                  quote(trunc(r, 40)),
                  "（应用侧拒绝或钳制了该值）；终端类界面请改用 computer_type "
                  "聚焦+键入"));
}

bool isTerminalApp(std::string_view name, std::string_view bundleID) {
  if (!bundleID.empty() && terminalBundleIDs().contains(toLower(bundleID))) {
    return true;
  }
  return terminalNames().contains(toLower(trimSpace(name)));
}

}  // namespace oxel::computer
