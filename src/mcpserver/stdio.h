// The standard-stream transport: one JSON-RPC message per line in, one
// response per line out, flushed after each. A reader thread keeps reading
// while a call runs, so that a cancellation or a ping gets through.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/byteio.h"
#include "base/context.h"
#include "base/error.h"
#include "mcpserver/server.h"

namespace oxel::mcp {

inline constexpr size_t kReadBufferSize = 1 << 20;

/// Handles messages from source until it ends, one at a time and in order
/// (a ping that comes while a call runs is answered at once); returns once
/// every line read is handled: success at the end of input, the read error
/// otherwise.
Status Serve(const Server& server, const Context& ctx, ByteSource& source,
             ByteSink& sink);

/// Serve over the process's standard input and output.
Status ServeStdio(const Server& server, const Context& ctx);

}  // namespace oxel::mcp
