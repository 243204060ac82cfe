#include "mcpserver/http_conn.h"

#include <array>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <optional>

#include "mcpserver/http_worker.h"

namespace oxel::mcp {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// A request's header must arrive within this time; nothing else is timed.
constexpr auto kHeaderTimeout = std::chrono::seconds(10);
constexpr size_t kHeaderLimit = 1 << 20;
// An unread body up to this size is skipped so the connection stays usable;
// a larger one ends it.
constexpr uint64_t kSkipLimit = 256 << 10;
// After an early answer the client may still be sending: read and drop for
// a while so it gets the answer rather than a reset.
constexpr auto kLingerTime = std::chrono::seconds(5);
constexpr size_t kLingerBytes = 64 << 20;

using Parser = http::request_parser<http::string_body>;

bool expectsContinue(const Parser& p) {
  return beast::iequals(p.get()[http::field::expect], "100-continue");
}

// Whether a header read failed because the request was malformed (answered
// with 400) rather than because the client left or stalled.
bool isBadRequest(const error_code& ec) {
  return ec.category() == http::make_error_code(http::error::bad_method)
                              .category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message;
}

}  // namespace

struct Connection::Session {
  Session(asio::io_context& ioc, tcp::socket socket, const ConnShared& shared)
      : ioc(ioc), stream(std::move(socket)), shared(shared) {}

  void awaitRequest();
  void readHeader();
  void onHeader(error_code ec);
  void skipBody(Answer a);
  void readBody();
  void onBody(error_code ec);
  void dispatch(std::string body);
  void watchClient(const Context& ctx);
  void onClientActivity(error_code ec, const Context& ctx);
  void onDispatched(Answer a);
  void reply(Answer a, bool keepAlive);
  void onWritten(error_code ec);
  void lingeringClose();
  void drainSome();
  void closeNow() { stream.close(); }

  asio::io_context& ioc;
  beast::tcp_stream stream;
  const ConnShared& shared;
  beast::flat_buffer buffer;
  std::optional<Parser> parser;
  http::response<http::string_body> response;
  http::response<http::empty_body> proceed{http::status::continue_, 11};
  Answer pending;  // an early answer waiting for its body to be skipped
  bool keepAlive = false;
  bool linger = false;
  bool dispatching = false;
  Worker worker;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>>
      busy;  // keeps run() going while the worker handles a request
  std::array<char, 16 << 10> drain;
  size_t drained = 0;
};

void Connection::Session::awaitRequest() {
  if (buffer.size() > 0) return readHeader();  // pipelined request
  // An idle keep-alive connection may wait as long as it likes; the header
  // clock starts with its next byte.
  stream.socket().async_wait(tcp::socket::wait_read, [this](error_code ec) {
    if (ec) return closeNow();
    readHeader();
  });
}

void Connection::Session::readHeader() {
  parser.emplace();
  parser->header_limit(kHeaderLimit);
  parser->body_limit(boost::none);  // checked once the route and token are
  stream.expires_after(kHeaderTimeout);
  http::async_read_header(stream, buffer, *parser,
                          [this](error_code ec, size_t) { onHeader(ec); });
}

void Connection::Session::onHeader(error_code ec) {
  stream.expires_never();
  linger = false;
  if (ec == http::error::header_limit) {
    return reply(plainError(431, "431 Request Header Fields Too Large"),
                 false);
  }
  if (ec) {
    if (isBadRequest(ec)) return reply(plainError(400, "400 Bad Request"), false);
    return closeNow();
  }
  const auto& req = parser->get();
  if (!routeMatches(shared.route, req.target())) {
    return skipBody(plainError(404, "404 page not found"));
  }
  std::optional<Answer> early = shared.handler.beforeBody(
      req.method_string(), req[http::field::authorization]);
  if (early) return skipBody(std::move(*early));
  readBody();
}

void Connection::Session::skipBody(Answer a) {
  const bool keep = parser->get().keep_alive();
  if (parser->is_done()) return reply(std::move(a), keep);
  const auto declared = parser->content_length();
  if (expectsContinue(*parser) || (declared && *declared > kSkipLimit)) {
    linger = true;
    return reply(std::move(a), false);
  }
  pending = std::move(a);
  parser->body_limit(kSkipLimit);
  http::async_read(stream, buffer, *parser,
                   [this, keep](error_code ec, size_t) {
                     linger = bool(ec);
                     reply(std::move(pending), keep && !ec);
                   });
}

void Connection::Session::readBody() {
  const auto declared = parser->content_length();
  if (declared && *declared > kMaxBodyBytes) {  // refused without reading it
    return onBody(http::error::body_limit);
  }
  if (parser->is_done()) return dispatch(std::move(parser->get().body()));
  parser->body_limit(kMaxBodyBytes);
  auto read = [this] {
    http::async_read(stream, buffer, *parser,
                     [this](error_code ec, size_t) { onBody(ec); });
  };
  if (!expectsContinue(*parser)) return read();
  http::async_write(stream, proceed, [this, read](error_code ec, size_t) {
    if (ec) return closeNow();
    read();
  });
}

void Connection::Session::onBody(error_code ec) {
  if (!ec) return dispatch(std::move(parser->get().body()));
  Error why(ec == http::error::body_limit ? std::string(kBodyTooLarge)
                                          : ec.message());
  linger = true;
  reply(shared.handler.answerBody(shared.serveCtx, fail(std::move(why))),
        false);
}

void Connection::Session::dispatch(std::string body) {
  if (!mayRunTool(body)) {
    // Nothing here waits on the client: answering on this thread spares
    // two thread hand-offs per request.
    return reply(shared.handler.answerBody(shared.serveCtx, body),
                 parser->get().keep_alive());
  }
  Context ctx = shared.serveCtx.withCancel();
  dispatching = true;
  busy.emplace(ioc.get_executor());
  worker.run([this, ctx, body = std::move(body)] {
    Answer a = shared.handler.answerBody(ctx, body);
    asio::post(ioc, [this, a = std::move(a)]() mutable {
      onDispatched(std::move(a));
    });
  });
  // The only way to learn that the client left is to watch its socket.
  watchClient(ctx);
}

void Connection::Session::watchClient(const Context& ctx) {
  stream.socket().async_wait(
      tcp::socket::wait_read,
      [this, ctx](error_code ec) { onClientActivity(ec, ctx); });
}

void Connection::Session::onClientActivity(error_code ec, const Context& ctx) {
  if (ec == asio::error::operation_aborted || !dispatching) return;
  if (ec) return ctx.cancel();
  char byte;
  error_code peekErr;
  stream.socket().non_blocking(true, peekErr);  // a false alarm must not block
  const size_t n = stream.socket().receive(asio::buffer(&byte, 1),
                                           tcp::socket::message_peek, peekErr);
  if (peekErr == asio::error::would_block) return watchClient(ctx);
  // End of stream or an error: the client has gone. Data means a pipelined
  // request: the client is still there, and the socket stays readable, so
  // watching further would only spin.
  if (peekErr || n == 0) ctx.cancel();
}

void Connection::Session::onDispatched(Answer a) {
  dispatching = false;
  busy.reset();
  error_code ignored;
  stream.socket().cancel(ignored);  // ends the watch
  reply(std::move(a), parser->get().keep_alive());
}

void Connection::Session::reply(Answer a, bool keep) {
  keepAlive = keep;
  const bool head = parser && parser->is_header_done() &&
                    parser->get().method() == http::verb::head;
  response = {};
  response.version(parser && parser->is_header_done()
                       ? parser->get().version()
                       : 11);
  response.result(static_cast<unsigned>(a.status));
  if (!a.contentType.empty()) {
    response.set(http::field::content_type, a.contentType);
  }
  if (a.plain) response.set("X-Content-Type-Options", "nosniff");
  response.body() = std::move(a.body);
  if (a.status != 204) response.prepare_payload();  // 204 carries no length
  response.keep_alive(keep);
  if (head) response.body().clear();  // the length stays, the bytes do not
  http::async_write(stream, response,
                    [this](error_code ec, size_t) { onWritten(ec); });
}

void Connection::Session::onWritten(error_code ec) {
  if (ec) return closeNow();
  if (linger) return lingeringClose();
  if (!keepAlive) return closeNow();
  awaitRequest();
}

void Connection::Session::lingeringClose() {
  error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  drained = 0;
  stream.expires_after(kLingerTime);
  drainSome();
}

void Connection::Session::drainSome() {
  stream.async_read_some(asio::buffer(drain), [this](error_code ec, size_t n) {
    drained += n;
    if (ec || drained > kLingerBytes) return closeNow();
    drainSome();
  });
}

Connection::Connection(std::unique_ptr<asio::io_context> ioc,
                       tcp::socket socket, const ConnShared& shared)
    : ioc_(std::move(ioc)),
      session_(std::make_unique<Session>(*ioc_, std::move(socket), shared)) {}

Connection::~Connection() {
  session_.reset();  // the socket goes before its io_context
  ioc_.reset();
}

void Connection::run() {
  // A fresh connection has 10 seconds for its first header, counted from
  // the accept; later requests are timed from their first byte.
  session_->readHeader();
  ioc_->run();
  session_->closeNow();
  session_->worker.wait();  // the request's context has ended by now
}

void Connection::close() { ioc_->stop(); }

}  // namespace oxel::mcp
