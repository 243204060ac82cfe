// WindowsPlatform: dumpElements and the element operations (press, set
// value, locate), their script builders and the parsers of what the
// scripts print.
#include "windows/elements.h"

#include "computer/desktop_rules.h"
#include "windows/base64.h"
#include "windows/lenient.h"
#include "windows/lines.h"
#include "windows/pstext.h"
#include "windows/scriptrun.h"
#include "base/format.h"
#include "base/numbers.h"
#include "windows/windows_platform.h"

namespace oxel::computer {
namespace scripts {
namespace {

// The outcome lines and operation words come from lines.h, so that the
// script prints exactly what the parsers read.
std::string elementScript(std::string_view readValue) {
  return build(ps1::kElementAction, "OxelDpi",
               {{"readValue", readValue},
                {"opPress", lines::kOpPress},
                {"opSetValue", lines::kOpSetValue},
                {"opLocate", lines::kOpLocate},
                {"pressed", lines::kPressed},
                {"clickAt", lines::kClickAt},
                {"readBack", lines::kReadBack},
                {"unreadable", lines::kUnreadable},
                {"guard", inputGuard("[OxelDpi]::Above([uint32]$targPid)")}});
}

}  // namespace

std::string_view dump() {
  static const std::string s = build(ps1::kDump, "OxelDpi");
  return s;
}

std::string_view elementAction() {
  static const std::string s = elementScript(ps1::kValueArg);
  return s;
}

std::string_view elementActionValueFile() {
  static const std::string s = elementScript(ps1::kValueFile);
  return s;
}

}  // namespace scripts

namespace {

constexpr std::chrono::seconds kDumpLimit{60};

// The state letters of a row; a letter it does not know is left out.
NodeStates readStates(std::string_view letters) {
  using namespace lines;
  NodeStates s;
  for (char c : letters) {
    switch (c) {
      case kStateOn: s.checked = true; break;
      case kStateOff: s.checked = false; break;
      case kStateMixed: s.mixed = true; break;
      case kStateSelected: s.selected = true; break;
      case kStateExpanded: s.expanded = true; break;
      case kStateCollapsed: s.expanded = false; break;
      case kStateFocused: s.focused = true; break;
      default: break;
    }
  }
  return s;
}

std::shared_ptr<Node> readRow(const std::vector<std::string_view>& f) {
  using namespace lines;
  auto n = std::make_shared<Node>();
  n->depth = lenientInt64(f[kRowDepth]);
  n->path = f[kRowPath];
  n->role = f[kRowRole];
  n->name = f[kRowName];
  n->value = f[kRowValue];
  n->desc = f[kRowDesc];
  n->x = lenientInt64(f[kRowX]);
  n->y = lenientInt64(f[kRowY]);
  n->w = lenientInt64(f[kRowW]);
  n->h = lenientInt64(f[kRowH]);
  n->enabled = f[kRowEnabled] != kNo;
  if (f.size() > kRowHandle) n->windowId = lenientInt64(f[kRowHandle]);
  if (f.size() > kRowStates) n->states = readStates(f[kRowStates]);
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

// "x,y": two integers and one comma.
std::optional<Point> readPoint(std::string_view s) {
  const size_t sep = s.find(lines::kPointSep);
  if (sep == std::string_view::npos ||
      s.find(lines::kPointSep, sep + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  const auto x = blankedInteger(s.substr(0, sep));
  const auto y = blankedInteger(s.substr(sep + 1));
  if (!x || !y) return std::nullopt;
  return Point{*x, *y};
}

std::unexpected<Error> malformed(std::string_view output) {
  return fail(cat("元素操作输出异常 ", quote(output)));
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

Result<PressOutcome> parsePress(std::string_view output) {
  if (output == lines::kPressed) return PressOutcome{.pressed = true};
  if (output.starts_with(lines::kClickAt)) {
    if (auto at = readPoint(output.substr(lines::kClickAt.size()))) {
      return PressOutcome{.clickAt = *at};
    }
  }
  return malformed(output);
}

Result<WriteOutcome> parseWrite(std::string_view output) {
  if (output == lines::kUnreadable) return WriteOutcome{};
  if (output.starts_with(lines::kReadBack)) {
    if (auto value = base64Decode(output.substr(lines::kReadBack.size()))) {
      return WriteOutcome{.readBack = std::move(*value)};
    }
  }
  return malformed(output);
}

Result<Point> parseLocate(std::string_view output) {
  if (auto at = readPoint(output)) return *at;
  return malformed(output);
}

namespace {

// The element script's refusals as the errors every back end gives: the
// element changed (with what the script found there), the process gone.
// Other failures keep the runner's words and kind.
Result<std::string> elementOutcome(Result<RunOutput> run, int64_t pid) {
  if (run && run->exitCode != 0) {
    if (const auto r = refusalOf(*run)) {
      if (r->kind == ErrorKind::kChanged) return fail(errElementChanged(r->detail));
      if (r->kind == ErrorKind::kNotFound) return fail(errProcessGone(pid));
    }
  }
  return scriptOutcome(std::move(run));
}

// One operation on the element in one script run. The value goes on the
// command line where it fits, else in a file.
Result<std::string> runOnElement(ScriptRunner& scripts, const Context& ctx,
                                 const ElementRef& e, std::string_view op,
                                 std::string_view value = "") {
  std::vector<std::string> args = {std::to_string(e.pid),       std::string(e.path),
                                   std::string(e.role),         scripts::freeTextArg(e.name),
                                   std::string(op),             pressOrderArg(),
                                   scripts::freeTextArg(value)};
  if (fileArgsFit(args)) {
    return elementOutcome(scripts.runFile(ctx, kFileLimit, scripts::elementAction(), args),
                          e.pid);
  }
  auto file = writeTextFile(value);
  if (!file) return fail(file.error());
  RemoveOnExit cleanup(*file);
  args.back() = scripts::freeTextArg(*file);
  return elementOutcome(
      scripts.runFile(ctx, kFileLimit, scripts::elementActionValueFile(), args), e.pid);
}

}  // namespace

Result<NodeList> WindowsPlatform::dumpElements(const Context& ctx, int64_t pid,
                                               DumpLimits limits) {
  auto out = scripts_.runScriptFile(ctx, kDumpLimit, scripts::dump(),
                                    {std::to_string(pid), std::to_string(limits.maxDepth),
                                     std::to_string(limits.maxRows)});
  if (!out) {
    if (out.error().is(ErrorKind::kNotFound)) return fail(errNoWindow(pid));
    return fail(out.error());
  }
  NodeList nodes = parseDumpRows(*out);
  if (nodes.empty()) return fail(errNoWindow(pid));
  return nodes;
}

Result<PressOutcome> WindowsPlatform::pressElement(const Context& ctx,
                                                   const ElementRef& element) {
  auto out = acknowledged(runOnElement(scripts_, ctx, element, lines::kOpPress));
  if (!out) return fail(out.error());
  return parsePress(*out);
}

Result<WriteOutcome> WindowsPlatform::setElementValue(const Context& ctx,
                                                      const ElementRef& element,
                                                      std::string_view value) {
  auto out = acknowledged(runOnElement(scripts_, ctx, element, lines::kOpSetValue, value));
  if (!out) return fail(out.error());
  return parseWrite(*out);
}

Result<Point> WindowsPlatform::locateElement(const Context& ctx,
                                             const ElementRef& element) {
  auto out = runOnElement(scripts_, ctx, element, lines::kOpLocate);
  if (!out) return fail(out.error());
  return parseLocate(*out);
}

}  // namespace oxel::computer
