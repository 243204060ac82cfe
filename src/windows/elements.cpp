// windowsPlatform: DumpElements and ElementAction, their script builders
// and the parsers of the dump rows and of a located point.
#include "windows/elements.h"

#include "windows/lenient.h"
#include "windows/lines.h"
#include "windows/pstext.h"
#include "windows/scriptrun.h"
#include "base/format.h"
#include "base/numbers.h"
#include "windows/windows_platform.h"

namespace oxel::computer {
namespace scripts {

std::string_view dump() {
  static const std::string s = build(ps1::kDump, "OxelDpi");
  return s;
}

std::string_view elementAction() {
  static const std::string s =
      build(ps1::kElementAction, "OxelDpi", {{"readValue", ps1::kValueArg}});
  return s;
}

std::string_view elementActionValueFile() {
  static const std::string s =
      build(ps1::kElementAction, "OxelDpi", {{"readValue", ps1::kValueFile}});
  return s;
}

}  // namespace scripts

namespace {

constexpr std::chrono::seconds kDumpLimit{60};
constexpr int64_t kDefaultDepth = 10;
constexpr int64_t kMaxDepth = 15;
constexpr std::string_view kMaxRows = "300";

int64_t effectiveDepth(int64_t requested) {
  if (requested <= 0) return kDefaultDepth;
  return requested > kMaxDepth ? kMaxDepth : requested;
}

std::shared_ptr<Node> readRow(const std::vector<std::string_view>& f) {
  using namespace lines;
  auto n = std::make_shared<Node>();
  n->Depth = lenientInt64(f[kRowDepth]);
  n->Path = f[kRowPath];
  n->Role = f[kRowRole];
  n->Name = f[kRowName];
  n->Value = f[kRowValue];
  n->Desc = f[kRowDesc];
  n->X = lenientInt64(f[kRowX]);
  n->Y = lenientInt64(f[kRowY]);
  n->W = lenientInt64(f[kRowW]);
  n->H = lenientInt64(f[kRowH]);
  n->Enabled = f[kRowEnabled] != kNo;
  if (f.size() > kRowHandle) n->WindowID = lenientInt64(f[kRowHandle]);
  return n;
}

// A decimal integer with blanks (spaces, tabs) around it and nothing else;
// no plus sign, which the script never prints.
std::optional<int64_t> blankedInteger(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  if (s.starts_with('+')) return std::nullopt;
  return parseInt64(s);
}

}  // namespace

NodeList parseDumpRows(std::string_view text) {
  NodeList nodes;
  for (std::string_view line : split(text, "\n")) {
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    const std::vector<std::string_view> f =
        split(line, std::string_view(&lines::kBar, 1));
    if (f.size() < lines::kRowFields) continue;
    nodes.push_back(readRow(f));
  }
  return nodes;
}

Result<ElemActionResult> parseLocate(std::string_view output) {
  const size_t sep = output.find(lines::kPointSep);
  if (sep != std::string_view::npos &&
      output.find(lines::kPointSep, sep + 1) == std::string_view::npos) {
    const auto x = blankedInteger(output.substr(0, sep));
    const auto y = blankedInteger(output.substr(sep + 1));
    if (x && y) return ElemActionResult{.X = *x, .Y = *y, .HasPos = true};
  }
  return fail(cat("定位输出异常 ", quote(output)));
}

namespace {

// The value goes on the command line where it fits, else in a file.
Result<std::string> runElementAction(ScriptRunner& scripts, const Context& ctx,
                                     std::vector<std::string> args,
                                     std::string_view value) {
  args.push_back(scripts::freeTextArg(value));
  if (fileArgsFit(args)) {
    return scripts.runScriptFile(ctx, kFileLimit, scripts::elementAction(), args);
  }
  auto file = writeTextFile(value);
  if (!file) return fail(file.error());
  RemoveOnExit cleanup(*file);
  args.back() = scripts::freeTextArg(*file);
  return scripts.runScriptFile(ctx, kFileLimit, scripts::elementActionValueFile(), args);
}

}  // namespace

Result<NodeList> windowsPlatform::DumpElements(const Context& ctx, int64_t pid,
                                               int64_t maxDepth) {
  auto out = scripts_.runScriptFile(ctx, kDumpLimit, scripts::dump(),
                           {std::to_string(pid),
                            std::to_string(effectiveDepth(maxDepth)),
                            std::string(kMaxRows)});
  const std::string noWindow = cat("进程 ", pid, " 无可读窗口");
  if (!out) {
    if (out.error().is(ErrorKind::kNotFound)) return fail(noWindow);
    return fail(out.error());
  }
  NodeList nodes = parseDumpRows(*out);
  if (nodes.empty()) return fail(noWindow);
  return nodes;
}

Result<ElemActionResult> windowsPlatform::ElementAction(
    const Context& ctx, int64_t pid, std::string_view path,
    std::string_view role, std::string_view name, std::string_view action,
    std::string_view value) {
  auto out = runElementAction(scripts_, ctx,
                              {std::to_string(pid), std::string(path), std::string(role),
                               scripts::freeTextArg(name), std::string(action)},
                              value);
  if (!out) {
    const Error& e = out.error();
    if (e.is(ErrorKind::kChanged)) {
      return fail(errChanged(cat("元素签名不符（", e.message(), "）")));
    }
    // An element without a pattern to press is clicked at its centre.
    if (e.is(ErrorKind::kUnsupported) && action == "press") {
      return ElementAction(ctx, pid, path, role, name, "locate", "");
    }
    if (e.is(ErrorKind::kNotFound)) return fail(cat("进程 ", pid, " 已退出"));
    return fail(e);
  }
  if (action == "locate") return parseLocate(*out);
  return ElemActionResult{.Text = *out};
}

}  // namespace oxel::computer
