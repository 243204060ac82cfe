// The standard-stream transport: one JSON-RPC message per line in, one
// response per line out, flushed after each.
#pragma once

#include <cstddef>
#include <string_view>

#include "mcpserver/context.h"
#include "mcpserver/error.h"
#include "mcpserver/server.h"

namespace oxel::mcp {

/// Where messages come from. read() returns the bytes read, 0 at the end.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /// Reads up to n bytes into buf; 0 means the end of input.
  virtual Result<size_t> read(char* buf, size_t n) = 0;
};

/// Where responses go. Failures are reported but the transport ignores them.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  /// Writes all bytes; false on failure.
  virtual bool write(std::string_view bytes) = 0;
};

inline constexpr size_t kReadBufferSize = 1 << 20;

/// Handles messages from source until it ends; success at the end of input,
/// the read error otherwise.
Status Serve(const Server& server, const Context& ctx, ByteSource& source,
             ByteSink& sink);

/// Serve over the process's standard input and output.
Status ServeStdio(const Server& server, const Context& ctx);

}  // namespace oxel::mcp
