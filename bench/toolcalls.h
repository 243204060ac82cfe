// What the benchmarks that time tool calls through the built program
// share: percentiles of a sample and a call that must succeed.
#pragma once

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "mcp_client.h"

namespace oxel::bench {

/// The p-th quantile (0..1) of the sample, nearest rank.
inline double pct(std::vector<double> ms, double p) {
  std::sort(ms.begin(), ms.end());
  return ms[static_cast<size_t>(p * static_cast<double>(ms.size() - 1) + 0.5)];
}

struct Figures {
  double p50 = 0, p95 = 0;
};

/// The tool's reply; throws when it is an error.
inline e2e::Reply mustCall(e2e::McpClient& c, const std::string& tool, const std::string& args) {
  e2e::Reply r = c.call(tool, args);
  if (r.isError) throw std::runtime_error(tool + ": " + r.text);
  return r;
}

}  // namespace oxel::bench
