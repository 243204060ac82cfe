#include "mcpserver/stdio.h"

#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "base/sysio.h"
#include "mcpserver/client_requests.h"
#include "mcpserver/era.h"
#include "mcpserver/stdio_queue.h"

namespace oxel::mcp {

namespace {

// Lines waiting beyond this stop the reader until the worker catches up.
constexpr size_t kQueueLimit = 64 << 20;
// Longer lines are queued unread: a cancellation or a ping is short.
constexpr size_t kClassifyLimit = 64 << 10;

// Whether a parsed line was handled on the reader thread: a cancellation
// passed on, or a ping answered at once.
bool handledAtOnce(const Server& server, const Context& ctx, StdioQueue& queue,
                   std::string_view line, const json::Value& msg) {
  const json::Value* m = msg.find("method");
  const std::string method = m != nullptr && m->isString() ? m->asString() : "";
  const json::Value* id = msg.find("id");
  const json::Value* params = msg.find("params");
  const bool request = id != nullptr && !id->isNull();
  if (!request && method == "notifications/cancelled") {
    const json::Value* target =
        params != nullptr && params->isObject() ? params->find("requestId")
                                                : nullptr;
    if (target != nullptr && !target->isNull()) {
      queue.cancel(json::write(*target));
    }
    return true;
  }
  if (request && method == "ping" && !isModernRequest(method, params)) {
    if (auto answer = server.Dispatch(ctx, line)) queue.writeLine(*answer);
    return true;
  }
  return false;
}

// The reader's side of one connection: the queue to the worker, and the
// requests of ours that wait for the client's answer.
struct Lines {
  StdioQueue& queue;
  ClientRequests& requests;
};

// What the reader does with a line: pass a cancellation on, answer a ping
// at once while a call runs, hand a response to the call that waits for
// it, or queue it. Only lines that may be one of the first three are
// parsed here; the rest go to the worker as they are.
void route(const Server& server, const Context& ctx, const Lines& to, std::string line) {
  const bool maybeCancel = line.find("cancelled") != std::string::npos;
  const bool maybePing =
      line.find("ping") != std::string::npos && to.queue.busy();
  const bool maybeAnswer = to.requests.waiting();
  if ((maybeCancel || maybePing || maybeAnswer) && line.size() <= kClassifyLimit) {
    Result<json::Value> msg = json::parse(line);
    if (msg && isResponse(*msg)) {
      to.requests.deliver(*msg);
      return;
    }
    if (msg && msg->isObject() &&
        handledAtOnce(server, ctx, to.queue, line, *msg)) {
      return;
    }
  }
  to.queue.push(QueuedLine{.text = std::move(line)});
}

// Reads lines until the input ends; the reader thread's whole work.
Status readLines(const Server& server, const Context& ctx, ByteSource& source,
                 const Lines& to) {
  auto buf = std::make_unique<char[]>(kReadBufferSize);
  std::string partial;  // a line that spans more than one read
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
      partial.append(chunk.substr(0, len));
      route(server, ctx, to, std::move(partial));
      partial = std::string();
      chunk.remove_prefix(len);
    }
    if (!got || n == 0) {
      // The bytes read before the end (or the failure) form a last message.
      if (!partial.empty()) route(server, ctx, to, std::move(partial));
      if (!got) return std::unexpected(got.error());
      return {};
    }
  }
}

}  // namespace

Status Serve(const Server& server, const Context& ctx, ByteSource& source,
             ByteSink& sink) {
  StdioQueue queue(sink, kQueueLimit);
  ClientRequests requests;
  ClientSession session;
  session.ask = [&](const Context& c, std::string_view method, const json::Value& params) {
    return requests.send(c, method, params, kClientAnswerLimit,
                         [&queue](std::string_view text) { queue.writeLine(text); });
  };
  std::jthread reader([&] {
    Status st = readLines(server, ctx, source, Lines{queue, requests});
    requests.close();  // no answer can come after the input's end
    queue.end(std::move(st));
  });
  // Every call is a child of this one, which names where calls come from.
  const Context fromStdio = ctx.withPeer("stdio");
  Context callCtx = fromStdio;
  const Exchange exchange{
      .notify = [&queue](std::string_view text) { queue.notify(text); },
      .session = &session};
  while (std::optional<std::string_view> line = queue.next(fromStdio, callCtx)) {
    queue.finish(server.Handle(callCtx, *line, exchange).bytes);
  }
  reader.join();
  return queue.readStatus();
}

Status ServeStdio(const Server& server, const Context& ctx) {
  auto in = sysio::stdinSource();
  auto out = sysio::stdoutSink();
  return Serve(server, ctx, *in, *out);
}

}  // namespace oxel::mcp
