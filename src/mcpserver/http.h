// The HTTP transport: MCP over plain HTTP/1.1 POST on one path, guarded by a
// bearer token. Connections are served asynchronously by a small pool of
// threads; only a request that runs a tool gets a thread of its own.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "mcpserver/server.h"

namespace oxel::mcp {

/// What one client may cost the listener. Anyone on the machine can open
/// connections, token or not, so every wait has an end and their number a
/// cap. The defaults suit the program; tests shorten them.
struct HttpLimits {
  /// A request's header must arrive within this time: counted from the
  /// accept for a connection's first request, from the first byte after.
  std::chrono::milliseconds header{std::chrono::seconds(10)};
  /// A keep-alive connection with no request in progress is closed after it.
  std::chrono::milliseconds idle{std::chrono::seconds(60)};
  /// Until a request on it has passed the token check, a connection has no
  /// more than this for each header and for idling between requests: a
  /// client with the token sends its header at once.
  std::chrono::milliseconds unauthenticated{std::chrono::seconds(5)};
  /// A body being read, or an answer being written, that moves no byte for
  /// this long ends its connection.
  std::chrono::milliseconds progress{std::chrono::seconds(30)};
  /// Open connections beyond this are closed as soon as they are accepted;
  /// 0 derives it from the descriptor limit. Connections that have not yet
  /// passed the token check may hold half of it: a new one beyond that
  /// closes the oldest of them, so they never keep out a client with the
  /// token.
  size_t maxConnections = 0;
};

/// How ServeHTTP reports itself; the defaults suit the program.
struct ServeOptions {
  /// Show the token in the start-up line. Only a generated token is shown:
  /// one the operator passed is already known to them and stays out of logs.
  bool showToken = false;
  /// Receives the start-up line (with its line feed); standard error when
  /// unset.
  std::function<void(std::string_view line)> log;
  /// Called once the listener is bound, with its port (tests listen on 0).
  std::function<void(uint16_t port)> onListening;
  HttpLimits limits;
};

/// Serves until ctx ends (success) or listening fails (the error). Writes the
/// start-up line before it starts listening. When ctx ends, every connection
/// closes at once and the contexts of running tool calls end; ServeHTTP
/// returns once those calls have returned. An empty path means "/mcp".
/// The path is matched literally: blanks and braces are ordinary characters,
/// not patterns, and since a request carries them percent-encoded ("%20",
/// "%7B"), the request's path is decoded before it is compared.
Status ServeHTTP(const Server& server, const Context& ctx,
                 std::string_view addr, std::string_view path,
                 std::string_view token, const ServeOptions& options = {});

/// The start-up line: local date and time, then the listening message.
std::string startupLine(std::string_view name, std::string_view addr,
                        std::string_view path, std::string_view shownToken);

}  // namespace oxel::mcp
