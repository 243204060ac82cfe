// What the benchmarks that time tool calls through the built program
// share: percentiles of a sample, a call that must succeed, a full
// snapshot.
#pragma once

#include <algorithm>
#include <regex>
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

/// A snapshot that must hold the full 300 rows: its state id and text.
struct Snapshot {
  std::string id, text;
};

inline Snapshot fullSnapshot(e2e::McpClient& c, const std::string& app) {
  e2e::Reply r = mustCall(c, "computer_get_app_state", R"({"app":")" + app + R"("})");
  std::smatch m;
  if (!std::regex_search(r.text, m, std::regex(R"(state_id=(s\d+-\d+))"))) {
    throw std::runtime_error("no state id: " + r.text.substr(0, 200));
  }
  int rows = 0;
  for (char ch : r.text) rows += ch == '\n';
  if (rows < 300) throw std::runtime_error("fewer than 300 rows: " + std::to_string(rows));
  return {m[1], r.text};
}

}  // namespace oxel::bench
