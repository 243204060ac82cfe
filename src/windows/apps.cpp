// WindowsPlatform: apps, activateApp, appWindows, clipboardGet and
// clipboardSet, their script builders and line parsers.
#include "windows/apps.h"

#include "windows/lenient.h"
#include "windows/lines.h"
#include "windows/pstext.h"
#include "windows/runner.h"
#include "windows/scriptrun.h"
#include "base/format.h"
#include "windows/windows_platform.h"

namespace oxel::computer {
namespace scripts {

// The empty second argument gives this script no added part, unlike displays, which passes
// "OxelDpi".
std::string apps() { return build(ps1::kApps, ""); }

// The script measures the text before it prints it: an owner's text of
// any size must not become the interpreter's output.
std::string clipboardGet() {
  // The limit is written into the script text, so the check happens inside the interpreter before
  // any text is printed.
  return build(ps1::kClipboardGet, "", {{"max", std::to_string(kMaxClipboardBytes)}});
}

std::string clipboardSet(std::string_view text) {
  if (text.empty()) return build(ps1::kClipboardClear, "");
  // The text is embedded as a single-quoted PowerShell literal, so nothing in it is expanded or
  // run; ClipboardScripts pins the exact escaping.
  return build(ps1::kClipboardSet, "", {{"text", psSingleQuote(text)}});
}

std::string clipboardSetFromFile(std::string_view textPath) {
  return build(ps1::kClipboardSetFile, "", {{"path", psSingleQuote(textPath)}});
}

std::string_view activate() {
  // Built once on first call. The returned view points into the static string, so it stays valid
  // for the whole program.
  static const std::string s = build(ps1::kActivate, "");
  return s;
}

std::string_view windowList() {
  static const std::string s = build(ps1::kWindowList, "OxelDpi");
  return s;
}

}  // namespace scripts

namespace {

// trimSpace drops the \r of CRLF output before the split; otherwise a final "1\r" would not equal
// kYes.
std::vector<std::string_view> fields(std::string_view line) {
  return split(trimSpace(line), std::string_view(&lines::kBar, 1));
}

}  // namespace

// Blank lines and interpreter warnings have the wrong field count and are skipped, not reported. A
// non-numeric pid reads as 0 rather than failing the list.
std::vector<AppInfo> parseApps(std::string_view output) {
  std::vector<AppInfo> out;
  for (std::string_view raw : split(output, "\n")) {
    const std::vector<std::string_view> f = fields(raw);
    if (f.size() != lines::kAppFields) continue;
    out.push_back(AppInfo{.pid = lenientInt64(f[lines::kAppPid]),
                          .name = std::string(f[lines::kAppName]),
                          .frontmost = f[lines::kAppFrontmost] == lines::kYes});
  }
  return out;
}

// The lines carry no pid; every window gets the pid the caller asked about.
std::vector<WindowInfo> parseWindows(std::string_view output, int64_t pid) {
  std::vector<WindowInfo> out;
  for (std::string_view raw : split(output, "\n")) {
    const std::vector<std::string_view> f = fields(raw);
    if (f.size() != lines::kWinFields) continue;
    out.push_back(WindowInfo{.id = lenientInt64(f[lines::kWinHandle]), .pid = pid,
                          .title = std::string(f[lines::kWinTitle]),
                          .x = lenientInt64(f[lines::kWinX]),
                          .y = lenientInt64(f[lines::kWinY]),
                          .w = lenientInt64(f[lines::kWinW]),
                          .h = lenientInt64(f[lines::kWinH]),
                          .main = f[lines::kWinMain] == lines::kYes});
  }
  return out;
}

Result<std::vector<AppInfo>> WindowsPlatform::apps(const Context& ctx) {
  auto out = scripts_.runInline(ctx, scripts::apps());
  if (!out) return fail(out.error());
  return parseApps(*out);
}

// Only success or failure is returned. An unknown name fails with the interpreter's own message,
// as the fake test shows.
Status WindowsPlatform::activateApp(const Context& ctx, std::string_view name) {
  // The application it starts is meant to outlive the script.
  auto r = scripts_.runScriptFile(ctx, kFileLimit, scripts::activate(),
                                  {scripts::freeTextArg(name)}, AfterRun::kRetire);
  return discardOutput(acknowledged(std::move(r)));
}

Result<std::vector<WindowInfo>> WindowsPlatform::appWindows(const Context& ctx,
                                                         int64_t pid) {
  // The pid travels as a script argument, so the cached script text stays the same for every
  // process.
  auto out = scripts_.runScriptFile(ctx, kFileLimit, scripts::windowList(),
                           {std::to_string(pid)});
  if (!out) return fail(out.error());
  return parseWindows(*out, pid);
}

// Only a too-large failure is rewrapped as the clipboard's own error. Other failures and a
// successful text pass through unchanged.
Result<std::string> WindowsPlatform::clipboardGet(const Context& ctx) {
  auto text = scripts_.runInline(ctx, scripts::clipboardGet());
  if (!text && text.error().is(ErrorKind::kTooLarge)) {
    return fail(errClipboardTooLarge(text.error()));
  }
  return text;
}

// The text goes inside the script where that fits the command line, else
// in a file the script reads.
Status WindowsPlatform::clipboardSet(const Context& ctx, std::string_view text) {
  // The full inline script is built first because its length, not the text's, decides whether it
  // fits.
  const std::string script = scripts::clipboardSet(text);
  if (inlineFits(script)) return discardOutput(scripts_.actInline(ctx, script));
  auto path = writeTextFile(text);
  if (!path) return fail(path.error());
  // The temporary file is removed when this function returns, which is only after actInline has
  // finished with it, on success and on failure.
  RemoveOnExit cleanup(*path);
  return discardOutput(scripts_.actInline(ctx, scripts::clipboardSetFromFile(*path)));
}

}  // namespace oxel::computer
