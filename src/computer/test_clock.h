// Test-only clocks for the snapshot store: both readings are set by hand,
// so expiry boundaries are tested without waiting.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "computer/state.h"

namespace oxel::computer {

struct TestClock {
  std::atomic<int64_t> wall{1718000000};
  std::atomic<int64_t> monoNs{1'000'000'000'000};

  Clock::time_point monoNow() const {
    return Clock::time_point(std::chrono::nanoseconds(monoNs.load()));
  }
  void advance(std::chrono::nanoseconds d) { monoNs += d.count(); }

  /// A store reading both clocks from this one.
  StateStore store() {
    return StateStore([this] { return wall.load(); },
                      [this] { return monoNow(); });
  }
};

}  // namespace oxel::computer
