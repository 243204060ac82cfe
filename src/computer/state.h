// Element snapshots: the numbered element trees the agent quotes back by id,
// the one process-wide store that keeps them, and the text the agent reads.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "computer/platform.h"
#include "base/context.h"
#include "base/error.h"
#include "base/format.h"

namespace oxel::computer {

/// One snapshot; never modified after the store created it.
struct State {
  std::string id;
  int64_t pid = 0;
  std::string app;
  std::string bundleId;
  Clock::time_point at;  // monotonic reading taken when stored
  NodeList nodes;        // a node's position is its index
};

using StatePtr = std::shared_ptr<const State>;

/// The store of snapshots: at most eight, each valid for ten minutes.
/// Thread-safe: calls running at once (the HTTP transport) share one store;
/// a snapshot handed out stays valid for its holder whatever the store
/// does next.
class StateStore {
 public:
  /// Unix time in whole seconds.
  using WallClock = std::function<int64_t()>;
  /// A monotonic reading.
  using MonoClock = std::function<Clock::time_point()>;

  static constexpr size_t kCapacity = 8;
  static constexpr std::chrono::seconds kMaxAge{600};

  /// An empty store on the system's wall and monotonic clocks.
  StateStore();

  /// An empty store on the given clocks (tests drive time through them).
  StateStore(WallClock wall, MonoClock mono);

  StateStore(const StateStore&) = delete;
  StateStore& operator=(const StateStore&) = delete;

  /// Stores a dump under a new id, pushing out the oldest beyond capacity.
  StatePtr put(int64_t pid, std::string app, std::string bundleID,
               NodeList nodes);

  /// The snapshot with that id, or null when unknown, evicted or expired.
  StatePtr get(std::string_view id) const;

 private:
  WallClock wall_;
  MonoClock mono_;
  mutable std::mutex mu_;
  std::deque<std::string> order_;  // oldest first
  std::map<std::string, StatePtr, std::less<>> byID_;
  int64_t seq_ = 0;  // never reset
};

/// The one store of the process, on the real clocks.
StateStore& stateStore();

/// The agent-facing text of a snapshot.
std::string renderState(const State& s);

/// s cut to its first n code points plus "…" when it is longer than n.
std::string trunc(std::string_view s, size_t n);

}  // namespace oxel::computer
