// The words of an element dump on Linux: the role an AT-SPI element shows
// as (the control-type words the Windows back end reports, so the tools
// and the agent see one vocabulary), and the numbers an action reports.
// The texts, limits and centre of a row follow the shared desktop rules.
#pragma once

#include <atspi/atspi.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace oxel::computer::atspi {

/// The role word of an AT-SPI role: a control-type word such as "Button",
/// "Edit" or "Window" where one fits; any other role as its AT-SPI name in
/// CamelCase ("drawing area" -> "DrawingArea").
std::string roleWord(AtspiRole role);

/// Words separated by blanks, "-" or "_" joined with each word's first
/// letter upper-cased: "tree table" -> "TreeTable".
std::string camelWords(std::string_view words);

/// A number in its shortest form: 50 not 50.000000, 0.5, -3.25.
std::string numberText(double v);

/// A whole text (blanks around it allowed) read as a finite number.
std::optional<double> parseNumber(std::string_view s);

}  // namespace oxel::computer::atspi
