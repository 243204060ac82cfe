#include "mcpserver/http_conn.h"

#include <array>
#include <charconv>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "base/format.h"
#include "base/heap.h"

namespace oxel::mcp {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// An unread body up to this size is skipped so the connection stays usable;
// a larger one ends it.
constexpr uint64_t kSkipLimit = 256 << 10;
// After an early answer the client may still be sending: read and drop for
// a while so it gets the answer rather than a reset.
constexpr auto kLingerTime = std::chrono::seconds(5);
constexpr size_t kLingerBytes = 64 << 20;
// While a call runs the socket is read to notice the client leaving; what
// it sends ahead is kept for the next request up to this much. Beyond it
// the bytes are dropped and the connection ends after the answer.
constexpr size_t kAheadLimit = 1 << 20;
constexpr size_t kReadChunk = 16 << 10;
// Freed memory is handed back once this much has added up: often enough
// that a flood of connections leaves little behind, seldom enough that the
// pass over the heap costs little beside the connections themselves.
constexpr size_t kReturnAfter = 4 << 20;

using Parser = http::request_parser<http::string_body>;
using Response = http::response<http::string_body>;
using Serializer = http::response_serializer<http::string_body>;

bool expectsContinue(const Parser& p) {
  return beast::iequals(p.get()[http::field::expect], "100-continue");
}

// The header values that mirror a request's body, copied: the call may
// outlive the parser.
template <class Request>
MirrorHeaders mirrorHeaders(const Request& req) {
  auto get = [&](std::string_view name) -> std::optional<std::string> {
    auto it = req.find(name);
    if (it == req.end()) return std::nullopt;
    return std::string(it->value());
  };
  return {.protocolVersion = get("MCP-Protocol-Version"),
          .method = get("Mcp-Method"),
          .name = get("Mcp-Name")};
}

// What a request says of its client: its session, and whether it takes an
// event stream for an answer (chunked, so HTTP/1.1 only).
template <class Request>
ClientHeaders clientHeaders(const Request& req) {
  ClientHeaders c;
  if (auto it = req.find("Mcp-Session-Id"); it != req.end()) c.sessionId = std::string(it->value());
  const std::string_view accept = req[http::field::accept];
  c.acceptsEvents = req.version() == 11 && accept.find("text/event-stream") != std::string_view::npos;
  return c;
}

// One message as a chunk of an event stream: an SSE "message" event.
std::string eventChunk(std::string_view message) {
  std::string event = cat("event: message\ndata: ", message, "\n\n");
  char size[20];
  const auto end = std::to_chars(size, size + sizeof size, event.size(), 16).ptr;
  return cat(std::string_view(size, end - size), "\r\n", event, "\r\n");
}

// Whether a header read failed because the request was malformed (answered
// with 400) rather than because the client left or stalled.
bool isBadRequest(const error_code& ec) {
  return ec.category() == http::make_error_code(http::error::bad_method)
                              .category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message;
}

}  // namespace

bool CallThreads::start(std::function<void()> job) {
  {
    std::lock_guard lock(mu_);
    ++running_;
  }
  try {
    std::thread([this, job = std::move(job)]() mutable {
      job();
      job = nullptr;  // what it holds goes before the listener may end
      std::lock_guard lock(mu_);
      if (--running_ == 0) cv_.notify_all();
    }).detach();
    return true;
  } catch (const std::system_error&) {
    std::lock_guard lock(mu_);
    if (--running_ == 0) cv_.notify_all();
    return false;
  }
}

void CallThreads::waitAll() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return running_ == 0; });
}

size_t ConnectionSet::size() {
  std::lock_guard lock(mu_);
  return open_.size();
}

size_t ConnectionSet::unauthenticated() {
  std::lock_guard lock(mu_);
  return unauthenticated_.size();
}

bool ConnectionSet::makeRoom(size_t cap, size_t share) {
  std::shared_ptr<Connection> oldest;
  {
    std::lock_guard lock(mu_);
    if (unauthenticated_.size() < share && open_.size() < cap) return true;
    if (unauthenticated_.empty()) return false;
    // Forgotten here at once, so that its slot counts as free while its
    // strand gets round to closing it.
    auto it = open_.find(unauthenticated_.front());
    unauthenticated_.pop_front();
    oldest = it->second.conn.lock();
    open_.erase(it);
  }
  if (oldest) oldest->close();
  return true;
}

void ConnectionSet::add(const std::shared_ptr<Connection>& c) {
  std::lock_guard lock(mu_);
  unauthenticated_.push_back(c.get());
  open_.emplace(c.get(), Entry{c, false, std::prev(unauthenticated_.end())});
}

bool ConnectionSet::authenticate(const Connection* c) {
  std::lock_guard lock(mu_);
  auto it = open_.find(c);
  if (it == open_.end()) return false;
  if (!it->second.authenticated) {
    it->second.authenticated = true;
    unauthenticated_.erase(it->second.queued);
  }
  return true;
}

void ConnectionSet::remove(const Connection* c) {
  std::lock_guard lock(mu_);
  auto it = open_.find(c);
  if (it == open_.end()) return;
  if (!it->second.authenticated) unauthenticated_.erase(it->second.queued);
  open_.erase(it);
}

void FreedMemory::add(size_t bytes) {
  size_t now = pending_.fetch_add(bytes) + bytes;
  // Of the closings that pass the mark together, the one that resets the
  // count hands the memory back.
  if (now >= kReturnAfter && pending_.compare_exchange_strong(now, 0)) {
    heap::release();
  }
}

void ConnectionSet::closeAll() {
  std::vector<std::shared_ptr<Connection>> live;
  {
    std::lock_guard lock(mu_);
    for (auto& [key, entry] : open_) {
      if (auto c = entry.conn.lock()) live.push_back(std::move(c));
    }
  }
  for (auto& c : live) c->close();
}

namespace {

// One connection's state machine. Every handler runs on the socket's
// strand; a tool call's thread only posts its answer back to it.
class Session final : public Connection,
                      public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, ConnShared& shared)
      : peer_(peerOf(socket)), stream_(std::move(socket)), shared_(shared) {}
  ~Session() override {
    shared_.connections.remove(static_cast<const Connection*>(this));
    // Whatever the client sent, its buffers go now, and they count towards
    // handing freed memory back.
    const size_t held = sizeof(*this) + buffer_.capacity();
    parser_.reset();
    buffer_.clear();
    buffer_.shrink_to_fit();
    shared_.freed.add(held);
  }

  void close() override {
    asio::post(stream_.get_executor(),
               [self = shared_from_this()] { self->closeNow(); });
  }

  // A fresh connection has the header time for its first header, counted
  // from the accept; later requests are timed from their first byte.
  void start() {
    asio::dispatch(stream_.get_executor(),
                   [self = shared_from_this()] { self->readHeader(); });
  }

  // A call's message to its client, on the strand: the answer becomes an
  // event stream (its header goes with the first event).
  void sendEvent(std::string message);

 private:
  using Done = std::function<void(error_code)>;

  void readHeader();
  void onHeader(error_code ec);
  std::optional<Answer> refuseFraming() const;
  void skipBody(Answer a);
  void readBody();
  void readBodySome(Done done);
  void onBody(error_code ec);
  void dispatch(std::string body);
  void watchClient();
  void onClientActivity(error_code ec);
  void onCallDone(Answer a);
  void replyPending();
  void reply(Answer a, bool keepAlive);
  void writeSome();
  void onWritten(error_code ec);
  void awaitNext();
  void lingeringClose();
  void drainSome();
  void closeNow() { stream_.close(); }
  void flushEvents();
  void writeEvents();
  void endStream();
  // Until the token has been seen, waits are short.
  std::chrono::milliseconds headerTime() const {
    const HttpLimits& l = shared_.limits;
    return authenticated_ ? l.header : std::min(l.header, l.unauthenticated);
  }
  std::chrono::milliseconds idleTime() const {
    const HttpLimits& l = shared_.limits;
    return authenticated_ ? l.idle : std::min(l.idle, l.unauthenticated);
  }

  // Who the calls come from, as an audit log names them.
  static std::string peerOf(const tcp::socket& socket) {
    boost::system::error_code ec;
    const tcp::endpoint at = socket.remote_endpoint(ec);
    if (ec) return "http";
    const std::string addr = at.address().to_string();
    return at.address().is_v6() ? cat("http [", addr, "]:", at.port()) : cat("http ", addr, ":", at.port());
  }

  const std::string peer_;
  beast::tcp_stream stream_;
  ConnShared& shared_;
  beast::flat_buffer buffer_;
  std::optional<Parser> parser_;
  Response response_;
  std::optional<Serializer> serializer_;
  http::response<http::empty_body> proceed_{http::status::continue_, 11};
  Answer pending_;  // an answer waiting for a read to finish first
  Context callCtx_ = Context::background();
  bool keepAlive_ = false;
  bool linger_ = false;
  bool authenticated_ = false;  // a request passed the token check
  bool large_ = false;       // the request or answer was large
  bool calling_ = false;     // a tool call runs on its own thread
  bool watching_ = false;    // a read watches the client meanwhile
  bool clientGone_ = false;
  bool tooFarAhead_ = false;  // sent more ahead than is kept
  std::array<char, kReadChunk> scratch_;
  size_t drained_ = 0;
  // The answer as an event stream: written straight to the socket (the
  // watch on the client reads meanwhile), chunk by chunk as calls send.
  bool streaming_ = false;  // its header went out
  bool ending_ = false;     // the last event and the end are queued
  bool writingEvents_ = false;
  std::string outbox_, sending_;
  size_t sent_ = 0;  // of sending_
  asio::steady_timer eventClock_{stream_.get_executor()};  // bounds each part written
  uint64_t eventWrites_ = 0;  // which part the clock is timing
};

// The events of one call, handed to its connection's strand in order.
class StrandEvents final : public EventSink {
 public:
  StrandEvents(std::shared_ptr<Session> s, asio::any_io_executor ex)
      : s_(std::move(s)), ex_(std::move(ex)) {}
  void event(std::string message) override {
    asio::post(ex_, [s = s_, m = std::move(message)]() mutable { s->sendEvent(std::move(m)); });
  }

 private:
  std::shared_ptr<Session> s_;
  asio::any_io_executor ex_;
};

void Session::readHeader() {
  parser_.emplace();
  parser_->header_limit(kMaxHeaderBytes);
  parser_->body_limit(boost::none);  // checked once the route and token are
  stream_.expires_after(headerTime());
  http::async_read_header(
      stream_, buffer_, *parser_,
      [self = shared_from_this()](error_code ec, size_t) { self->onHeader(ec); });
}

void Session::onHeader(error_code ec) {
  stream_.expires_never();
  linger_ = false;
  // The client may still be sending after these: it is read and dropped
  // for a while so that it gets the answer rather than a reset.
  if (ec == http::error::header_limit) {
    linger_ = true;
    return reply(plainError(431, "431 Request Header Fields Too Large"),
                 false);
  }
  if (ec) {
    if (!isBadRequest(ec)) return closeNow();
    linger_ = true;
    return reply(plainError(400, "400 Bad Request"), false);
  }
  if (std::optional<Answer> refused = refuseFraming()) {
    linger_ = true;
    return reply(std::move(*refused), false);
  }
  const auto& req = parser_->get();
  if (!routeMatches(shared_.route, req.target())) {
    return skipBody(plainError(404, "404 page not found"));
  }
  std::optional<std::string_view> origin;
  if (auto it = req.find(http::field::origin); it != req.end()) {
    origin = it->value();
  }
  std::optional<Answer> early = shared_.handler.beforeBody(
      req.method_string(), req[http::field::authorization], origin);
  if (early) return skipBody(std::move(*early));
  if (!authenticated_) {
    authenticated_ = true;
    // Already closed to make room when false: the close is on its way.
    shared_.connections.authenticate(this);
  }
  readBody();
}

std::optional<Answer> Session::refuseFraming() const {
  const auto& req = parser_->get();
  std::vector<std::string_view> codings;
  auto [first, last] = req.equal_range(http::field::transfer_encoding);
  for (auto it = first; it != last; ++it) codings.push_back(it->value());
  return mcp::refuseFraming(codings,
                            req.find(http::field::content_length) != req.end());
}

void Session::skipBody(Answer a) {
  const bool keep = parser_->get().keep_alive() && !a.closes;
  if (parser_->is_done()) return reply(std::move(a), keep);
  const auto declared = parser_->content_length();
  if (expectsContinue(*parser_) || (declared && *declared > kSkipLimit)) {
    linger_ = true;
    return reply(std::move(a), false);
  }
  pending_ = std::move(a);
  parser_->body_limit(kSkipLimit);
  readBodySome([this, keep](error_code ec) {
    linger_ = bool(ec);
    reply(std::move(pending_), keep && !ec);
  });
}

void Session::readBody() {
  const auto declared = parser_->content_length();
  if (declared && *declared > kMaxBodyBytes) {  // refused without reading it
    return onBody(http::error::body_limit);
  }
  parser_->body_limit(kMaxBodyBytes);
  Done then = [this](error_code ec) { onBody(ec); };
  if (parser_->is_done() || !expectsContinue(*parser_)) {
    return readBodySome(std::move(then));
  }
  stream_.expires_after(shared_.limits.progress);
  http::async_write(stream_, proceed_,
                    [self = shared_from_this(), then](error_code ec, size_t) {
                      if (ec) return self->closeNow();
                      self->readBodySome(then);
                    });
}

// Reads the rest of the body; each read must bring a byte within the
// progress time, however long the whole body takes.
void Session::readBodySome(Done done) {
  if (parser_->is_done()) {
    stream_.expires_never();
    return done({});
  }
  stream_.expires_after(shared_.limits.progress);
  http::async_read_some(
      stream_, buffer_, *parser_,
      [self = shared_from_this(), done = std::move(done)](error_code ec,
                                                          size_t) mutable {
        if (!ec) return self->readBodySome(std::move(done));
        self->stream_.expires_never();
        done(ec);
      });
}

void Session::onBody(error_code ec) {
  if (!ec) return dispatch(std::move(parser_->get().body()));
  if (ec == beast::error::timeout) return closeNow();  // the socket is gone
  Error why(ec == http::error::body_limit ? std::string(kBodyTooLarge)
                                          : ec.message());
  linger_ = true;
  reply(shared_.handler.answerBody(shared_.serveCtx, fail(std::move(why))),
        false);
}

void Session::dispatch(std::string body) {
  large_ = body.size() >= heap::kLargeMessage;
  MirrorHeaders headers = mirrorHeaders(parser_->get());
  ClientHeaders client = clientHeaders(parser_->get());
  if (!mayRunTool(body)) {
    // Nothing here waits on the client: answering on the pool thread
    // spares two thread hand-offs per request.
    return reply(shared_.handler.answerBody(shared_.serveCtx, body, headers, client),
                 parser_->get().keep_alive());
  }
  callCtx_ = shared_.serveCtx.withCancel().withPeer(peer_);
  calling_ = true;
  auto self = shared_from_this();
  const bool started = shared_.calls.start(
      [self, ctx = callCtx_, body = std::move(body), headers = std::move(headers),
       client = std::move(client)]() mutable {
        StrandEvents events(self, self->stream_.get_executor());
        Answer a = self->shared_.handler.answerBody(ctx, body, headers, client, &events);
        std::string().swap(body);
        asio::post(self->stream_.get_executor(),
                   [self, a = std::move(a)]() mutable {
                     self->onCallDone(std::move(a));
                   });
      });
  if (!started) {  // out of threads: this request fails, the server goes on
    calling_ = false;
    return reply(plainError(503, "503 Service Unavailable"), false);
  }
  // The only way to learn that the client left is to read its socket.
  watchClient();
}

void Session::watchClient() {
  watching_ = true;
  auto onRead = [self = shared_from_this()](error_code ec, size_t n) {
    if (!self->tooFarAhead_) self->buffer_.commit(n);
    self->onClientActivity(ec);
  };
  if (buffer_.size() < kAheadLimit) {
    stream_.async_read_some(buffer_.prepare(kReadChunk), std::move(onRead));
  } else {
    tooFarAhead_ = true;
    stream_.async_read_some(asio::buffer(scratch_), std::move(onRead));
  }
}

void Session::onClientActivity(error_code ec) {
  watching_ = false;
  if (!calling_) {  // the call returned and cut this read short
    if (ec && ec != asio::error::operation_aborted) clientGone_ = true;
    return replyPending();
  }
  if (ec) {  // end of stream or an error: the client has gone
    clientGone_ = true;
    callCtx_.cancel();
    return;  // the call's answer closes the connection
  }
  watchClient();  // whatever it sent, the watch stays
}

void Session::onCallDone(Answer a) {
  calling_ = false;
  pending_ = std::move(a);
  if (watching_) {
    error_code ignored;
    stream_.socket().cancel(ignored);  // its handler replies
    return;
  }
  replyPending();
}

void Session::replyPending() {
  if (clientGone_ || !stream_.socket().is_open()) return closeNow();
  keepAlive_ = parser_->get().keep_alive() && !tooFarAhead_;
  if (streaming_) return endStream();
  reply(std::move(pending_), keepAlive_);
}

void Session::sendEvent(std::string message) {
  if (clientGone_ || ending_ || !stream_.socket().is_open()) return;
  if (!streaming_) {
    streaming_ = true;
    outbox_ = cat("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n",
                  "Cache-Control: no-cache\r\nTransfer-Encoding: chunked\r\n",
                  parser_->get().keep_alive() ? "" : "Connection: close\r\n", "\r\n");
  }
  outbox_ += eventChunk(message);
  flushEvents();
}

// The answer's body as the stream's last event, then the stream's end.
void Session::endStream() {
  outbox_ += eventChunk(pending_.body);
  outbox_ += "0\r\n\r\n";
  pending_ = {};
  ending_ = true;
  flushEvents();
}

void Session::flushEvents() {
  if (writingEvents_) return;
  if (outbox_.empty()) {
    if (!ending_) return;
    streaming_ = ending_ = false;
    return onWritten({});
  }
  sending_.swap(outbox_);
  outbox_.clear();
  sent_ = 0;
  writingEvents_ = true;
  writeEvents();
}

// The rest of sending_, a part at a time, each part bounded by the progress
// time as the answer's own writes are: a client that stops reading is
// closed, not kept.
void Session::writeEvents() {
  const uint64_t which = ++eventWrites_;
  eventClock_.expires_after(shared_.limits.progress);
  eventClock_.async_wait([self = shared_from_this(), which](error_code ec) {
    // Closing ends the pending write with an error, as a client that left.
    if (!ec && self->writingEvents_ && self->eventWrites_ == which) self->closeNow();
  });
  stream_.socket().async_write_some(
      asio::buffer(sending_.data() + sent_, sending_.size() - sent_),
      [self = shared_from_this()](error_code ec, size_t n) {
        self->eventClock_.cancel();
        if (!ec) {
          self->sent_ += n;
          if (self->sent_ < self->sending_.size()) return self->writeEvents();
        }
        self->writingEvents_ = false;
        self->sending_.clear();
        if (!ec) return self->flushEvents();
        // The client has gone: the call ends, and so does the connection
        // once its answer comes.
        self->clientGone_ = true;
        self->callCtx_.cancel();
        if (self->ending_) self->closeNow();
      });
}

void Session::reply(Answer a, bool keep) {
  keepAlive_ = keep;
  const bool head = parser_ && parser_->is_header_done() &&
                    parser_->get().method() == http::verb::head;
  response_ = {};
  response_.version(parser_ && parser_->is_header_done()
                        ? parser_->get().version()
                        : 11);
  response_.result(static_cast<unsigned>(a.status));
  if (!a.sessionId.empty()) response_.set("Mcp-Session-Id", a.sessionId);
  if (!a.contentType.empty()) {
    response_.set(http::field::content_type, a.contentType);
  }
  if (a.plain) response_.set("X-Content-Type-Options", "nosniff");
  if (a.body.size() >= heap::kLargeMessage) large_ = true;
  response_.body() = std::move(a.body);
  if (a.status != 204) response_.prepare_payload();  // 204 carries no length
  response_.keep_alive(keep);
  if (head) response_.body().clear();  // the length stays, the bytes do not
  serializer_.emplace(response_);
  writeSome();
}

// Writes the answer; each write must move a byte within the progress time.
void Session::writeSome() {
  stream_.expires_after(shared_.limits.progress);
  http::async_write_some(stream_, *serializer_,
                         [self = shared_from_this()](error_code ec, size_t) {
                           if (ec || self->serializer_->is_done()) {
                             return self->onWritten(ec);
                           }
                           self->writeSome();
                         });
}

void Session::onWritten(error_code ec) {
  stream_.expires_never();
  serializer_.reset();
  response_ = {};
  parser_.reset();
  if (large_) {
    // A large message leaves large buffers behind: give them back.
    large_ = false;
    buffer_.shrink_to_fit();
    heap::release();
  }
  if (ec) return closeNow();
  if (linger_) return lingeringClose();
  if (!keepAlive_) return closeNow();
  awaitNext();
}

// Between requests: the idle time for the first byte, then the header time.
void Session::awaitNext() {
  if (buffer_.size() > 0) return readHeader();  // sent ahead
  stream_.expires_after(idleTime());
  stream_.async_read_some(buffer_.prepare(kReadChunk),
                          [self = shared_from_this()](error_code ec, size_t n) {
                            self->buffer_.commit(n);
                            if (ec) return self->closeNow();
                            self->readHeader();
                          });
}

void Session::lingeringClose() {
  error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  drained_ = 0;
  stream_.expires_after(kLingerTime);
  drainSome();
}

void Session::drainSome() {
  stream_.async_read_some(asio::buffer(scratch_),
                          [self = shared_from_this()](error_code ec, size_t n) {
                            self->drained_ += n;
                            if (ec || self->drained_ > kLingerBytes) {
                              return self->closeNow();
                            }
                            self->drainSome();
                          });
}

}  // namespace

void serveConnection(tcp::socket socket, ConnShared& shared) {
  auto session = std::make_shared<Session>(std::move(socket), shared);
  shared.connections.add(session);
  session->start();
}

}  // namespace oxel::mcp
