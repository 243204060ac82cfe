// The HTTP clients of the initialize era that declared elicitation: each
// gets a session id (the Mcp-Session-Id header) at initialize, so that its
// later calls, which arrive without their capabilities, can be asked
// through. Only these clients get one; every other request stays
// stateless. Thread-safe.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

#include "base/error.h"

namespace oxel::mcp {

class ClientSessions {
 public:
  /// Sessions kept at most; a new one past this forgets the oldest, whose
  /// client is then no longer asked (it is refused as one that cannot be).
  static constexpr size_t kMaxSessions = 256;

  /// A new session's id: 32 hex digits from the system's random source.
  Result<std::string> add();

  /// Whether an id names a session kept here.
  bool has(std::string_view id) const;

 private:
  mutable std::mutex mu_;
  std::unordered_set<std::string> ids_;
  std::deque<std::string> order_;  // oldest first
};

}  // namespace oxel::mcp
