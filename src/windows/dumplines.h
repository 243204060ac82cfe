// Reading the element dump: the "|"-separated rows the dump script prints,
// and the lenient number reader the other line parsers use as well.
#pragma once

#include <cstdint>
#include <string_view>

#include "computer/platform.h"

namespace oxel::computer {

/// A decimal integer with an optional sign after trimming white space; 0
/// when the text is not one; the nearest 64-bit limit when out of range.
int64_t atoi(std::string_view text);

/// The rows of a dump, in line order: lines with fewer than 11 fields are
/// skipped; the 12th field, where present, is the window handle.
NodeList parseTSVNodes(std::string_view text);

}  // namespace oxel::computer
