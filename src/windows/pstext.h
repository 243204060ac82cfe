// Building script texts: the placeholder filling of the .ps1 texts and the
// fragments every script shares (the opening, the DPI switch, the UI
// Automation opening). See scripts/README.md for the placeholder scheme.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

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

/// The DPI switch through the class `cls` of the script.
std::string dpiAware(std::string_view cls);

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
