// Building script texts: the placeholder filling of the .ps1 texts and the
// fragments every script shares (the opening, the DPI switch, the UI
// Automation opening). See scripts/README.md for the placeholder scheme.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "windows/ps1.h"

namespace oxel::computer::scripts {

/// Makes the interpreter print UTF-8 (not the console's OEM code page);
/// harmless when there is no console.
inline constexpr std::string_view kUtf8Output = ps1::kUtf8Output;

/// Ends the script at its first failed statement, which PowerShell would
/// otherwise report and step over before exiting 0. Follows the UTF-8 line
/// in every script.
inline constexpr std::string_view kStopOnError = ps1::kStopOnError;

/// One spliced value: {{name}} becomes value.
struct Slot {
  std::string_view name;
  std::string_view value;
};

/// The text with each {{name}} of a slot replaced by its value, in one
/// pass (values are not searched again); other braces stay as written.
std::string fill(std::string_view text, std::span<const Slot> slots);

/// fill() with a list written in place.
inline std::string fill(std::string_view text, std::initializer_list<Slot> slots) {
  return fill(text, std::span<const Slot>(slots.begin(), slots.size()));
}

/// The slots of a dump's row rules: {{maxUnits}}, the length a row's text
/// keeps (kMaxTextUnits), and the state letters the parser reads
/// ({{stateOn}} and the others, lines.h).
std::span<const Slot> rowSlots();

/// The DPI switch through the class `cls` of the script.
std::string dpiAware(std::string_view cls);

/// The check an input script makes before it sends anything: `test`, an
/// expression of the class's integrity members (il_members.ps1, in every
/// class that declares {{ilMembers}}), true when the target belongs to a
/// process above this one's integrity level; then the script writes
/// ERR_ELEVATED and exits with its code (lines::kElevated). Windows would
/// drop the input silently. A query that throws (an API the system lacks)
/// lets the input go, as it went before the check existed.
std::string inputGuard(std::string_view test);

/// The test of inputGuard for the windows under the points (in the order
/// given; none: under the cursor), through the class's members.
std::string aboveAtPoints(std::string_view cls, std::initializer_list<std::pair<int64_t, int64_t>> points);

/// The test of inputGuard for the foreground window.
std::string aboveForeground(std::string_view cls);

/// A script text with the shared fragments and the script's own slots
/// filled in, in one pass; `dpiClass` is the class {{dpiAware}} calls
/// through (empty for a script without the switch).
std::string build(std::string_view text, std::string_view dpiClass,
                  std::initializer_list<Slot> own = {});

/// The prefix that keeps a free-text script argument a value: script files
/// remove one leading "=" first, as the interpreter would read an argument
/// that begins with "-" as a parameter name.
std::string freeTextArg(std::string_view text);

}  // namespace oxel::computer::scripts
