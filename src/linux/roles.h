// The words and texts of an element dump on Linux: the role an AT-SPI
// element shows as (the control-type words the Windows back end reports,
// so the tools and the agent see one vocabulary), the cleaned texts of a
// row, the depth limit and the numbers an action reports.
#pragma once

#include <atspi/atspi.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace oxel::computer::atspi {

/// The most rows a dump returns, window header rows included.
inline constexpr int64_t kMaxRows = 300;

/// The role word of an AT-SPI role: a control-type word such as "Button",
/// "Edit" or "Window" where one fits; any other role as its AT-SPI name in
/// CamelCase ("drawing area" -> "DrawingArea").
std::string roleWord(AtspiRole role);

/// Words separated by blanks, "-" or "_" joined with each word's first
/// letter upper-cased: "tree table" -> "TreeTable".
std::string camelWords(std::string_view words);

/// A text as a dump row carries it: at most 90 UTF-16 code units (a code
/// point is never split), each "|", CR, LF and tab turned into a blank,
/// invalid UTF-8 into U+FFFD.
std::string cleanText(std::string_view s);

/// The tree depth a dump goes to: 10 when the request is 0 or less, at
/// most 15.
int64_t effectiveDepth(int64_t requested);

/// The middle of a span, rounded as the Windows back end rounds it: a
/// half goes to the even neighbour (start 10, length 5: 12.5 -> 12;
/// start 11, length 5: 13.5 -> 14).
int64_t centreOf(int64_t start, int64_t length);

/// A number in its shortest form: 50 not 50.000000, 0.5, -3.25.
std::string numberText(double v);

/// A whole text (blanks around it allowed) read as a finite number.
std::optional<double> parseNumber(std::string_view s);

/// Whether two texts are equal ignoring case.
bool sameFold(std::string_view a, std::string_view b);

}  // namespace oxel::computer::atspi
