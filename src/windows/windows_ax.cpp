// windowsPlatform: applications, activation, window capture and the UI
// Automation operations, each one script file run with runScript().
#include "windows/dumplines.h"
#include "computer/platform.h"
#include "windows/runner.h"
#include "windows/scripts.h"
#include "windows/winparse.h"
#include "base/format.h"

namespace oxel::computer {
namespace {

constexpr std::chrono::seconds kFileLimit{30};
constexpr std::chrono::seconds kDumpLimit{60};
constexpr int64_t kDefaultDepth = 10;
constexpr int64_t kMaxDepth = 15;
constexpr std::string_view kMaxRows = "300";

Result<std::string> runFile(const Context& ctx, Clock::duration limit,
                            std::string_view script,
                            const std::vector<std::string>& args) {
  return runScript(ctx, limit, psFileCommand(), ".ps1", script, args);
}

int64_t effectiveDepth(int64_t requested) {
  if (requested <= 0) return kDefaultDepth;
  return requested > kMaxDepth ? kMaxDepth : requested;
}

bool contains(const Error& e, std::string_view token) {
  return e.message().find(token) != std::string::npos;
}

}  // namespace

Result<std::vector<AppInfo>> windowsPlatform::Apps(const Context& ctx) {
  auto out = ps(ctx, scripts::apps());
  if (!out) return fail(out.error());
  return parseApps(*out);
}

Status windowsPlatform::ActivateApp(const Context& ctx, std::string_view name) {
  auto r = runFile(ctx, kFileLimit, scripts::activate(),
                   {scripts::freeTextArg(name)});
  if (!r) {
    return fail(Error::withCause(
        cat("无法启动/聚焦应用 ", quote(name),
            "（名称见 computer_list_apps，通常为不带 .exe 的进程名）: ",
            r.error().message()),
        r.error()));
  }
  return {};
}

Result<std::string> windowsPlatform::ScreenshotWindow(const Context& ctx,
                                                      int64_t windowID) {
  const std::string path = tempFile("png");
  RemoveOnExit cleanup(path);
  auto r = runFile(ctx, kFileLimit, scripts::windowCapture(),
                   {std::to_string(windowID), path});
  if (!r) return fail(r.error());
  return readFile(path);
}

Result<std::vector<WinInfo>> windowsPlatform::AppWindows(const Context& ctx,
                                                         int64_t pid) {
  auto out = runFile(ctx, kFileLimit, scripts::windowList(),
                     {std::to_string(pid)});
  if (!out) return fail(out.error());
  return parseWindows(*out, pid);
}

Result<NodeList> windowsPlatform::DumpElements(const Context& ctx, int64_t pid,
                                               int64_t maxDepth) {
  auto out = runFile(ctx, kDumpLimit, scripts::dump(),
                     {std::to_string(pid),
                      std::to_string(effectiveDepth(maxDepth)),
                      std::string(kMaxRows)});
  const std::string noWindow = cat("进程 ", pid, " 无可读窗口");
  if (!out) {
    if (contains(out.error(), "ERR_NOWIN")) return fail(noWindow);
    return fail(out.error());
  }
  NodeList nodes = parseTSVNodes(*out);
  if (nodes.empty()) return fail(noWindow);
  return nodes;
}

Result<ElemActionResult> windowsPlatform::ElementAction(
    const Context& ctx, int64_t pid, std::string_view path,
    std::string_view role, std::string_view name, std::string_view action,
    std::string_view value) {
  auto out = runFile(ctx, kFileLimit, scripts::elementAction(),
                     {std::to_string(pid), std::string(path), std::string(role),
                      scripts::freeTextArg(name), std::string(action),
                      scripts::freeTextArg(value)});
  if (!out) {
    const Error& e = out.error();
    if (contains(e, "ERR_CHANGED")) {
      return fail(errChanged(cat("元素签名不符（", e.message(), "）")));
    }
    if (contains(e, "ERR_NOACTION") && action == "press") {
      return ElementAction(ctx, pid, path, role, name, "locate", "");
    }
    if (contains(e, "ERR_NOPROC")) return fail(cat("进程 ", pid, " 已退出"));
    return fail(e);
  }
  if (action == "locate") return parseLocate(*out);
  return ElemActionResult{.Text = *out};
}

}  // namespace oxel::computer
