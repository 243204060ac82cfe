// The HTTP transport: MCP over plain HTTP/1.1 POST on one path, guarded by a
// bearer token, every connection served on its own thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "mcpserver/server.h"

namespace oxel::mcp {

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
};

/// Serves until ctx ends (success) or listening fails (the error). Writes the
/// start-up line before it starts listening. An empty path means "/mcp".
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
