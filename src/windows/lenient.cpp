#include "windows/lenient.h"

#include <limits>

#include "base/format.h"

namespace oxel::computer {

int64_t lenientInt64(std::string_view text) {
  std::string_view s = trimSpace(text);
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return 0;
  // Accumulate toward the sign's own limit so INT64_MIN reads exactly.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  int64_t v = 0;
  bool saturated = false;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    if (saturated) continue;
    const int d = c - '0';
    if (neg ? v < (kMin + d) / 10 : v > (kMax - d) / 10) {
      saturated = true;
      v = neg ? kMin : kMax;
      continue;
    }
    v = v * 10 + (neg ? -d : d);
  }
  return v;
}

}  // namespace oxel::computer
