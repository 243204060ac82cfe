// The context of one call: cancellation plus an optional deadline, handed
// from the transport through every handler down to the script runner.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>

#include "base/error.h"

namespace oxel {

using Clock = std::chrono::steady_clock;

class Context {
 public:
  /// A context that never ends (no cancellation, no deadline).
  static Context background();

  /// A child that ends when this one ends or when cancel() is called on it.
  Context withCancel() const;

  /// A child that also ends at the deadline (an earlier one of ours stays).
  Context withDeadline(Clock::time_point deadline) const;

  /// A child that also ends after the timeout from now.
  Context withTimeout(Clock::duration timeout) const;

  /// Ends this context and every child of it.
  void cancel() const;

  /// The error the context ended with, or nothing while it runs.
  std::optional<Error> err() const;

  /// True once the context ended (cancelled or past its deadline).
  bool done() const { return err().has_value(); }

  /// Requested when the context is cancelled (not when the deadline passes).
  std::stop_token stopToken() const;

  /// The effective deadline, if any.
  std::optional<Clock::time_point> deadline() const;

  /// Waits for the duration; returns the context's error when it ends first.
  Status sleep(Clock::duration d) const;

 private:
  struct State;
  static std::shared_ptr<State> makeChild(const std::shared_ptr<State>& parent);
  explicit Context(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

/// The error of a cancelled context.
Error cancelledError();

/// The error of a context whose deadline passed.
Error deadlineError();

}  // namespace oxel
