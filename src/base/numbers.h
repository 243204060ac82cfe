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

/// a + b, a - b and a * b with two's-complement wrap instead of overflow:
/// coordinates arrive from callers unchecked.
inline int64_t wrapAdd(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
inline int64_t wrapSub(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
inline int64_t wrapMul(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

}  // namespace oxel
