/*
 * Provides the fixtures that HTTP transport tests drive: raw request builders, a blocking loopback
 * Client, a PortHolder that keeps a port bound, a Gate tool that parks calls, and a TestServer
 * that runs ServeHTTP on its own thread. Each Client operation starts one Asio operation and runs
 * the private io_context until that operation finishes or its limit passes; on timeout the socket
 * is cancelled and the context is drained. TestServer registers its tools, then starts ServeHTTP
 * and waits for the listening callback to learn the ephemeral port. stop() cancels the server's
 * context and joins the thread.
 */
#include "mcpserver/http_test_util.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http.hpp>

#include "base/format.h"

namespace oxel::mcp::testing_http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// The first header whose name matches ignoring ASCII case wins, so a repeated header yields only
// its first value.
std::optional<std::string> Reply::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (beast::iequals(k, name)) return v;
  }
  return std::nullopt;
}

std::string request(std::string_view method, std::string_view target,
                    std::string_view body, std::string_view headers) {
  // Content-Length always comes from body.size(). Each line in headers must already end in CRLF
  // because it is spliced in unchanged before Content-Length.
  return cat(method, " ", target, " HTTP/1.1\r\nHost: 127.0.0.1\r\n", headers,
             "Content-Length: ", body.size(), "\r\n\r\n", body);
}

std::string post(std::string_view body, std::string_view target) {
  return request("POST", target, body,
                 cat("Authorization: Bearer ", kToken, "\r\n"));
}

std::string pingBody(int id) {
  return cat(R"({"jsonrpc":"2.0","id":)", id, R"(,"method":"ping"})");
}

std::string pongBody(int id) {
  return cat(R"({"jsonrpc":"2.0","id":)", id, R"(,"result":{}})");
}

struct Client::Impl {
  asio::io_context ioc{1};
  tcp::socket sock{ioc};
  // Kept across receive() calls so that bytes read past one response stay for the next.
  // readUntil() uses raw instead, so bytes one of them has read ahead are not visible to the
  // other.
  beast::flat_buffer buf;
  std::string raw;  // readUntil()'s bytes

  // Runs one asynchronous operation to its end or to the limit.
  template <class Start>
  error_code run(Start start, std::chrono::steady_clock::duration limit) {
    // The handler writes here by reference, so it must have run before this frame returns; the
    // drain after a timeout guarantees that.
    std::optional<error_code> result;
    start([&result](error_code ec, auto&&...) { result = ec; });
    // A previous run_for() that ran out of work leaves the context stopped, and it would return at
    // once without this restart.
    ioc.restart();
    ioc.run_for(limit);
    if (result) return *result;
    error_code ignored;
    // Cancelling makes the pending operation complete with an abort. run() then executes that
    // handler, so nothing still refers to result after the return.
    sock.cancel(ignored);
    ioc.restart();
    ioc.run();
    return asio::error::timed_out;
  }
};

Client::Client(uint16_t port) : impl_(std::make_unique<Impl>()) {
  const tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), port);
  // A failed connect is not reported here; callers check connected().
  impl_->run([&](auto h) { impl_->sock.async_connect(ep, h); }, kIoLimit);
}

Client::~Client() = default;

bool Client::connected() const { return impl_->sock.is_open(); }

bool Client::send(std::string_view bytes,
                  std::chrono::steady_clock::duration limit) {
  return !impl_->run(
      [&](auto h) {
        asio::async_write(impl_->sock, asio::buffer(bytes.data(), bytes.size()), h);
      },
      limit);
}

std::optional<Reply> Client::receive(bool toHead,
                                     std::chrono::steady_clock::duration limit) {
  http::response_parser<http::string_body> parser;
  // Lifts the parser's default body size cap so that a reply as large as the tool "big"'s
  // kBigAnswer bytes can be read.
  parser.body_limit(boost::none);
  // Tells the parser not to expect a body, as for a response to HEAD, even when Content-Length is
  // set.
  parser.skip(toHead);
  const error_code ec = impl_->run(
      [&](auto h) { http::async_read(impl_->sock, impl_->buf, parser, h); },
      limit);
  if (ec) return std::nullopt;
  const auto& res = parser.get();
  Reply r{.status = static_cast<int>(res.result_int()),
          .body = res.body(),
          .keepAlive = res.keep_alive()};
  for (const auto& f : res) {
    r.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
  }
  return r;
}

std::optional<std::string> Client::readUntil(std::string_view text,
                                            std::chrono::steady_clock::duration limit) {
  size_t end = 0;
  const error_code ec = impl_->run(
      [&](auto h) {
        // async_read_until reports n as the offset just past the end of text. The wrapper keeps
        // that offset and passes only the error code on, because run() records the error alone.
        asio::async_read_until(impl_->sock, asio::dynamic_buffer(impl_->raw), std::string(text),
                               [&end, h](error_code e, size_t n) mutable {
                                 end = n;
                                 h(e);
                               });
      },
      limit);
  if (ec) return std::nullopt;
  // Hands back everything up to and including text. Any later bytes stay in raw for the next call.
  std::string got = impl_->raw.substr(0, end);
  impl_->raw.erase(0, end);
  return got;
}

std::optional<Reply> Client::roundTrip(std::string_view bytes) {
  if (!send(bytes)) return std::nullopt;
  return receive();
}

bool Client::closedWithin(std::chrono::steady_clock::duration limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  char scratch[4096];
  for (;;) {
    const auto left = end - std::chrono::steady_clock::now();
    // Each read gets only the time left until the shared deadline. For a 2 s limit, a read that
    // returns data after 0.5 s is followed by one allowed about 1.5 s.
    if (left <= left.zero()) return false;
    const error_code ec = impl_->run(
        [&](auto h) { impl_->sock.async_read_some(asio::buffer(scratch), h); },
        left);
    // Data that arrives is dropped and the loop reads again. Only an error other than the timeout
    // counts as the peer closing.
    if (ec == asio::error::timed_out) return false;
    if (ec) return true;  // end of stream or reset: the server closed
  }
}

void Client::close() {
  error_code ignored;
  impl_->sock.close(ignored);
}

struct PortHolder::Impl {
  asio::io_context ioc{1};
  // Constructing the acceptor with an endpoint opens, binds and listens. Port 0 lets the system
  // choose a free port, which port() reads back.
  tcp::acceptor acceptor{ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
};

PortHolder::PortHolder() : impl_(std::make_unique<Impl>()) {}
PortHolder::~PortHolder() = default;
uint16_t PortHolder::port() const { return impl_->acceptor.local_endpoint().port(); }

ToolResult Gate::enter(const Context& ctx) {
  std::unique_lock lock(mu_);
  ++entered_;
  ++running_;
  // Wakes waitEntered() callers. The bounded wait below also returns early when the call's stop
  // token is triggered.
  cv_.notify_all();
  // Bounded so that a fault cannot hang the suite.
  cv_.wait_for(lock, ctx.stopToken(), std::chrono::seconds(60),
               [this] { return open_; });
  --running_;
  // When the gate is still closed, the wait ended through the stop token or the 60-second bound.
  // The call is then counted as cancelled, and waitCancelled() is woken. If release() came first,
  // the wait returns at once with "released".
  if (!open_) {
    ++cancelled_;
    cv_.notify_all();
    return fail(ctx.err() ? ctx.err()->message() : "gate timed out");
  }
  return std::vector<Content>{Text("released")};
}

void Gate::release() {
  std::lock_guard lock(mu_);
  open_ = true;
  cv_.notify_all();
}

// Returns false when fewer than n calls have entered within the limit. The count is cumulative, so
// calls that already returned still count.
bool Gate::waitEntered(int n, Seconds limit) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, limit, [&] { return entered_ >= n; });
}

bool Gate::waitCancelled(int n, Seconds limit) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, limit, [&] { return cancelled_ >= n; });
}

int Gate::running() {
  std::lock_guard lock(mu_);
  return running_;
}

// The tools are added before the server thread starts, so ServeHTTP sees both of them from its
// first request.
TestServer::TestServer(std::string token, std::string path, bool showToken,
                       HttpLimits limits) {
  server.Add({.name = "block",
              .handler = [this](const Context& ctx, std::string_view) {
                return gate.enter(ctx);
              }});
  server.Add({.name = "big", .handler = [](const Context&, std::string_view) {
                return ToolResult(
                    std::vector<Content>{Text(std::string(kBigAnswer, 'x'))});
              }});
  std::future<uint16_t> port = ready_.get_future();
  // token and path are copied into the thread's lambda, so the thread does not depend on the
  // constructor's parameters.
  thread_ = std::thread([this, token, path, showToken, limits] {
    bool listened = false;
    ServeOptions opts{.showToken = showToken,
                      .log = [this](std::string_view line) {
                        std::lock_guard lock(mu_);
                        log_ += line;
                      },
                      .onListening = [this, &listened](uint16_t p) {
                        listened = true;
                        ready_.set_value(p);
                      },
                      .limits = limits};
    Status st = ServeHTTP(server, ctx_, "127.0.0.1:0", path, token, opts);
    // When ServeHTTP fails before listening, the promise gets 0, which lets the constructor stop
    // waiting at once instead of after 20 seconds.
    if (!listened) ready_.set_value(0);
    result_ = st;
  });
  // port_ stays 0 if the server did not report a port within 20 seconds, and the test is marked
  // failed but keeps running.
  if (port.wait_for(std::chrono::seconds(20)) == std::future_status::ready) {
    port_ = port.get();
  }
  if (port_ == 0) ADD_FAILURE() << "the test server did not start";
}

TestServer::~TestServer() { stop(); }

Status TestServer::stop() {
  ctx_.cancel();
  // result_ is written on the server thread, so it is read only after the join. A second stop(),
  // such as from the destructor, finds the thread no longer joinable and returns the same status.
  if (thread_.joinable()) thread_.join();
  return result_.value_or(Status{});
}

std::string TestServer::log() {
  std::lock_guard lock(mu_);
  return log_;
}

}  // namespace oxel::mcp::testing_http
