#include "windows/pstext.h"

#include <vector>

#include "computer/desktop_rules.h"
#include "base/format.h"
#include "windows/lines.h"

namespace oxel::computer::scripts {
namespace {

bool nameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The length of the placeholder name at text[at] (just past "{{") when
// "}}" closes it, else 0.
size_t nameLength(std::string_view text, size_t at) {
  size_t end = at;
  while (end < text.size() && nameChar(text[end])) ++end;
  if (end == at || text.substr(end, 2) != "}}") return 0;
  return end - at;
}

const std::string_view* valueOf(std::string_view name, std::span<const Slot> slots) {
  for (const Slot& s : slots) {
    if (s.name == name) return &s.value;
  }
  return nullptr;
}

}  // namespace

std::span<const Slot> rowSlots() {
  static const std::string units = cat(kMaxTextUnits);
  auto letter = [](const char& c) { return std::string_view(&c, 1); };
  static const Slot slots[] = {{"maxUnits", units},
                               {"stateOn", letter(lines::kStateOn)},
                               {"stateOff", letter(lines::kStateOff)},
                               {"stateMixed", letter(lines::kStateMixed)},
                               {"stateSelected", letter(lines::kStateSelected)},
                               {"stateExpanded", letter(lines::kStateExpanded)},
                               {"stateCollapsed", letter(lines::kStateCollapsed)},
                               {"stateFocused", letter(lines::kStateFocused)}};
  return slots;
}

std::string fill(std::string_view text, std::span<const Slot> slots) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  for (size_t open = text.find("{{"); open != std::string_view::npos;
       open = text.find("{{", open + 1)) {
    const size_t n = nameLength(text, open + 2);
    if (n == 0) continue;
    const std::string_view* value = valueOf(text.substr(open + 2, n), slots);
    if (value == nullptr) continue;
    out += text.substr(at, open - at);
    out += *value;
    at = open + 2 + n + 2;
    open = at - 1;
  }
  out += text.substr(at);
  return out;
}

std::string dpiAware(std::string_view cls) {
  return fill(ps1::kDpiAware, {{"class", cls}});
}

std::string inputGuard(std::string_view test) {
  return fill(ps1::kInputGuard, {{"test", test}});
}

std::string aboveAtPoints(std::string_view cls,
                          std::initializer_list<std::pair<int64_t, int64_t>> points) {
  if (points.size() == 0) return cat("[", cls, "]::Above([", cls, "]::AtCursor())");
  std::string test;
  for (const auto& [x, y] : points) {
    if (!test.empty()) test += " -or ";
    test += cat("[", cls, "]::Above([", cls, "]::AtPoint(", x, ",", y, "))");
  }
  return test;
}

std::string aboveForeground(std::string_view cls) {
  return cat("[", cls, "]::Above([", cls, "]::Foreground())");
}

std::string build(std::string_view text, std::string_view dpiClass,
                  std::initializer_list<Slot> own) {
  static const std::string opening = cat(kUtf8Output, kStopOnError);
  static const std::string dpiDecl =
      fill(ps1::kDpiClass, {{"dpiMembers", ps1::kDpiMembers}, {"ilMembers", ps1::kIlMembers}});
  // The cleaning of texts keeps the shared length.
  static const std::string uiaOpening =
      fill(ps1::kUiaOpening, {{"maxUnits", cat(kMaxTextUnits)}});
  // The compiled dump keeps the shared length and prints the state letters
  // the parser reads.
  static const std::string uiaClass = fill(ps1::kUiaClass, rowSlots());
  const std::string aware = dpiClass.empty() ? std::string() : dpiAware(dpiClass);
  std::vector<Slot> slots = {{"opening", opening},
                             {"dpiMembers", ps1::kDpiMembers},
                             {"dpiClass", dpiDecl},
                             {"dpiAware", aware},
                             {"uiaOpening", uiaOpening},
                             {"uiaClass", uiaClass},
                             {"acted", lines::kActed},
                             {"ilMembers", ps1::kIlMembers}};
  slots.insert(slots.end(), own.begin(), own.end());
  return fill(text, slots);
}

std::string freeTextArg(std::string_view text) { return cat("=", text); }

}  // namespace oxel::computer::scripts
