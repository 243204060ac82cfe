#include "mcpserver/stdio.h"

#include <cstring>
#include <memory>
#include <string>

#include "base/heap.h"
#include "base/sysio.h"

namespace oxel::mcp {

namespace {

void answer(const Server& server, const Context& ctx, std::string_view msg,
            ByteSink& sink, std::string& out) {
  auto resp = server.Dispatch(ctx, msg);
  if (!resp) return;
  out.assign(*resp);
  out += '\n';
  sink.write(out);  // a host that stopped reading does not end the loop
}

// After a large message or answer the buffers that held it, and the free
// memory behind them, go back to the system: a host that sent one
// screenshot-sized message should not pay for it for the rest of the run.
void shed(std::string& partial, std::string& out) {
  if (partial.capacity() < heap::kLargeMessage &&
      out.capacity() < heap::kLargeMessage) {
    return;
  }
  std::string().swap(partial);
  std::string().swap(out);
  heap::release();
}

}  // namespace

Status Serve(const Server& server, const Context& ctx, ByteSource& source,
             ByteSink& sink) {
  auto buf = std::make_unique<char[]>(kReadBufferSize);
  std::string partial;  // a line that spans more than one read
  std::string out;
  for (;;) {
    Result<size_t> got = source.read(buf.get(), kReadBufferSize);
    const size_t n = got ? *got : 0;
    std::string_view chunk(buf.get(), n);
    while (!chunk.empty()) {
      const void* nl = std::memchr(chunk.data(), '\n', chunk.size());
      if (nl == nullptr) {
        partial.append(chunk);
        break;
      }
      const size_t len = static_cast<const char*>(nl) - chunk.data() + 1;
      if (partial.empty()) {
        answer(server, ctx, chunk.substr(0, len), sink, out);
      } else {
        partial.append(chunk.substr(0, len));
        answer(server, ctx, partial, sink, out);
        partial.clear();
      }
      shed(partial, out);
      chunk.remove_prefix(len);
    }
    if (!got || n == 0) {
      // The bytes read before the end (or the failure) form a last message.
      if (!partial.empty()) answer(server, ctx, partial, sink, out);
      if (!got) return std::unexpected(got.error());
      return {};
    }
  }
}

Status ServeStdio(const Server& server, const Context& ctx) {
  auto in = sysio::stdinSource();
  auto out = sysio::stdoutSink();
  return Serve(server, ctx, *in, *out);
}

}  // namespace oxel::mcp
