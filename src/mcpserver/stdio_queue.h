// The state shared by the two threads of the standard-stream transport: the
// reader queues the lines it reads and passes cancellations on at once; the
// worker handles the queued lines one at a time, in order. All output goes
// through here so that lines never interleave and nothing is written for a
// cancelled request.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/byteio.h"
#include "base/context.h"
#include "base/error.h"

namespace oxel::mcp {

/// A line read and not yet handled.
struct QueuedLine {
  std::string text;
  bool cancelled = false;
};

/// The JSON text of a line's request id, or empty when it is no request
/// with an id. Lines are only read this way when a cancellation comes.
std::string requestIdKey(std::string_view line);

/// The lines between the reader and the worker. Thread-safe.
class StdioQueue {
 public:
  /// Output goes to sink; the reader waits while more than maxBytes wait.
  StdioQueue(ByteSink& sink, size_t maxBytes);

  // The reader's side.

  /// Queues a line; waits while the queue is over its limit.
  void push(QueuedLine line);
  /// No more lines come; st is how reading ended.
  void end(Status st);
  /// Cancels the running request with this id key, or drops a waiting
  /// one; an unknown or finished id is ignored.
  void cancel(std::string_view idKey);
  /// Whether a request is being handled now.
  bool busy() const;
  /// Writes one line (a line feed is added).
  void writeLine(std::string_view text);

  // The worker's side.

  /// The next line to handle, waiting for it, with the context its call
  /// runs in (a child of parent); nothing once the input ended and every
  /// line was handled. The text stays valid until finish().
  std::optional<std::string_view> next(const Context& parent, Context& callCtx);
  /// Writes the current line's answer (none for a notification) unless the
  /// request was cancelled, and ends it.
  void finish(const std::optional<std::string>& answer);
  /// Writes a notification of the current request unless it was cancelled.
  void notify(std::string_view text);
  /// How reading ended; meaningful once next() returned nothing.
  Status readStatus() const;

 private:
  void writeLocked(std::string_view text);

  ByteSink& sink_;
  const size_t maxBytes_;
  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::deque<QueuedLine> lines_;
  size_t bytes_ = 0;
  bool ended_ = false;
  Status readStatus_;
  bool running_ = false;
  std::string runningText_;  // read by the reader under the lock only
  bool runningCancelled_ = false;
  std::optional<Context> runningCtx_;
  std::string out_;
};

}  // namespace oxel::mcp
