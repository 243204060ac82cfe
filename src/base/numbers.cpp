/*
 * Validates the sign and digits by hand, then lets from_chars convert and detect overflow.
 */
#include "base/numbers.h"

#include <charconv>

namespace oxel {

std::optional<int64_t> parseInt64(std::string_view s) {
  std::string_view digits = s;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  const bool negative = !digits.empty() && digits.front() == '-';
  if (s.size() != digits.size() && negative) return std::nullopt;  // "+-1"
  std::string_view body = negative ? digits.substr(1) : digits;
  if (body.empty()) return std::nullopt;
  for (char c : body) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  int64_t v = 0;
  // digits keeps a '-' but no '+', since from_chars takes only the minus; a value out of range
  // gives result_out_of_range.
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return v;
}

}  // namespace oxel
