// Reading numbers out of text: the one integer reader every layer uses, so
// that a sign, a blank or an overflow is handled the same way everywhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace oxel {

/// A whole-text decimal integer: an optional sign ("+" or "-"), then
/// digits, within 64 bits. Nothing else, not even a blank, is accepted.
std::optional<int64_t> parseInt64(std::string_view s);

}  // namespace oxel
