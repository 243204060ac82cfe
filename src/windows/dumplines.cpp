#include "windows/dumplines.h"

#include <limits>

#include "base/format.h"

namespace oxel::computer {

int64_t atoi(std::string_view text) {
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

NodeList parseTSVNodes(std::string_view text) {
  NodeList nodes;
  for (std::string_view line : split(text, "\n")) {
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    const std::vector<std::string_view> f = split(line, "|");
    if (f.size() < 11) continue;
    auto n = std::make_shared<Node>();
    n->Depth = atoi(f[0]);
    n->Path = f[1];
    n->Role = f[2];
    n->Name = f[3];
    n->Value = f[4];
    n->Desc = f[5];
    n->X = atoi(f[6]);
    n->Y = atoi(f[7]);
    n->W = atoi(f[8]);
    n->H = atoi(f[9]);
    n->Enabled = f[10] != "0";
    if (f.size() >= 12) n->WindowID = atoi(f[11]);
    nodes.push_back(std::move(n));
  }
  return nodes;
}

}  // namespace oxel::computer
