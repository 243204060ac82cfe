// Requests this server sends its clients, in the initialize era (where an
// elicitation is a request of its own): each gets an id, goes out through
// the writer its call names (a line on the standard streams, an event of
// the call's own stream on HTTP) and waits for the response the
// transport's reader hands back. Thread-safe: calls wait on their threads
// while readers deliver on theirs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "mcpserver/json.h"

namespace oxel::mcp {

/// How long a request to the client waits for its answer at most: an
/// elicitation waits for a person.
inline constexpr std::chrono::minutes kClientAnswerLimit{10};

/// Whether a message is a response: an id, a result or an error, and no
/// method. A server answers none of them.
bool isResponse(const json::Value& msg);

class ClientRequests {
 public:
  /// Writes one message (without its line feed) to the client.
  using Write = std::function<void(std::string_view message)>;

  ClientRequests() = default;
  ClientRequests(const ClientRequests&) = delete;
  ClientRequests& operator=(const ClientRequests&) = delete;

  /// Sends a request through `write` and waits for its result. Fails when the client
  /// answers with an error (kUnsupported for "method not found", kOther
  /// else), when no answer can come any more (close()), when ctx ends
  /// (its error) or after `limit` (kDeadlineExceeded); in the last two
  /// cases the client is told the request is cancelled.
  Result<json::Value> send(const Context& ctx, std::string_view method,
                           const json::Value& params, std::chrono::milliseconds limit,
                           const Write& write);

  /// Hands a response to the request waiting for its id; false when none
  /// waits (an unknown id, or one given up on).
  bool deliver(const json::Value& response);

  /// Whether a request waits for its answer: only then must the reader
  /// look for responses.
  bool waiting() const;

  /// No answer can come any more (the standard streams' input ended):
  /// waiting requests fail, and later ones fail at once.
  void close();

 private:
  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::map<std::string, std::optional<json::Value>> pending_;  // id key → response
  long next_ = 1;
  bool closed_ = false;
};

}  // namespace oxel::mcp
