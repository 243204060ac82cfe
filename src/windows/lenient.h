// The lenient number reader of the "|"-separated rows the scripts print
// (applications, windows, element dump): a row with a bad number is still
// a row, so a field that is not a number reads as 0 instead of failing.
#pragma once

#include <cstdint>
#include <string_view>

namespace oxel::computer {

/// A decimal integer with an optional sign after trimming white space; 0
/// when the text is not one; the nearest 64-bit limit when out of range.
int64_t lenientInt64(std::string_view text);

}  // namespace oxel::computer
