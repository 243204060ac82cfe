// The context of one call: cancellation plus an optional deadline, handed
// from the transport through every handler down to the script runner.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "base/error.h"

namespace oxel {

using Clock = std::chrono::steady_clock;

/// One report of how far a running call has come.
struct Progress {
  double done = 0;
  std::optional<double> total;
  std::string message;
};

/// Where a call's progress goes; it may be called from any thread.
using ProgressFn = std::function<void(const Progress&)>;

/// The end of one call: cancellation, a deadline, and children that end
/// with it. Thread-safe: a context is shared by the thread that runs the
/// call and any that cancels it; copies refer to the same state.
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

  /// A child whose progress reports (and those of its children) go to fn.
  Context withProgress(ProgressFn fn) const;

  /// A child that says where its call came from: "stdio", or "http " and
  /// the client's address; its children say the same.
  Context withPeer(std::string peer) const;

  /// Where the call came from (withPeer()), empty when nobody said.
  const std::string& peer() const;

  /// Whether some withProgress() above listens: work that would report
  /// in slices need not slice otherwise.
  bool listensForProgress() const;

  /// Hands a report to the listener of the nearest withProgress(); nothing
  /// happens when there is none.
  void reportProgress(const Progress& p) const;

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
