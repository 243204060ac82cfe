#include "mcpserver/http.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <algorithm>
#include <ctime>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>
#include <vector>

#include "base/format.h"
#include "mcpserver/http_conn.h"
#include "mcpserver/http_handler.h"
#include "base/sysio.h"

namespace oxel::mcp {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

std::string localTimestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &now);
#else
  localtime_r(&now, &tm);
#endif
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &tm);
  return buf;
}

struct HostPort {
  std::string host;
  std::string port;
};

// Splits "host:port", "[v6]:port" or ":port"; an empty address is port 80
// on every interface, an empty port an ephemeral one.
Result<HostPort> splitHostPort(std::string_view addr) {
  if (addr.empty()) return HostPort{"", "80"};
  const size_t colon = addr.rfind(':');
  if (colon == std::string_view::npos) return fail("missing port in address");
  std::string_view host = addr.substr(0, colon);
  if (host.starts_with('[')) {
    if (!host.ends_with(']')) return fail("missing ']' in address");
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return fail("too many colons in address");
  }
  std::string port(addr.substr(colon + 1));
  if (port.empty()) port = "0";
  // Numbers are checked here: the resolver would wrap 65536 to 0.
  if (port.find_first_not_of("0123456789") == std::string::npos &&
      (port.size() > 5 || std::stoul(port) > 65535)) {
    return fail(cat("invalid port ", quote(port)));
  }
  return HostPort{std::string(host), port};
}

// The endpoint to listen on; of several addresses for a name, IPv4 first.
Result<tcp::endpoint> resolve(asio::io_context& ioc, const HostPort& hp) {
  tcp::resolver resolver(ioc);
  error_code ec;
  auto results = resolver.resolve(hp.host.empty() ? "::" : hp.host, hp.port,
                                  tcp::resolver::passive, ec);
  if (ec || results.empty()) {
    return fail(cat("lookup ", hp.host, ": ", ec.message()));
  }
  for (const auto& r : results) {
    if (r.endpoint().address().is_v4()) return r.endpoint();
  }
  return results.begin()->endpoint();
}

Status openAcceptor(tcp::acceptor& acceptor, const tcp::endpoint& ep,
                    bool dualStack) {
  error_code ec;
  acceptor.open(ep.protocol(), ec);
  if (ec) return fail(cat("socket: ", ec.message()));
  if (dualStack) acceptor.set_option(asio::ip::v6_only(false), ec);
#ifndef _WIN32
  // Lets a restarted server bind while old connections linger in TIME_WAIT
  // (on Windows the same option would allow stealing the port).
  acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
  acceptor.bind(ep, ec);
  if (ec) return fail(cat("bind: ", ec.message()));
  acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail(cat("listen: ", ec.message()));
  return {};
}

// Resource shortages while accepting pass; anything else ends the listener.
bool isTemporary(const error_code& ec) {
  return ec == asio::error::no_descriptors ||
         ec == asio::error::no_buffer_space || ec == asio::error::no_memory ||
         ec == asio::error::connection_aborted ||
         ec == asio::error::connection_reset ||
         ec == asio::error::interrupted || ec == asio::error::try_again;
}

// How many connections may be open at once: a share of the descriptors,
// the rest is for scripts and files, and never so many that idle clients
// cost real memory.
size_t connectionCap(const HttpLimits& limits) {
  if (limits.maxConnections > 0) return limits.maxConnections;
  constexpr size_t kMost = 10000;
  const size_t fds = sysio::descriptorLimit();
  if (fds == 0) return kMost;
  return std::clamp<size_t>(fds / 4 * 3, 16, kMost);
}

// Accepting, reading and writing need little CPU: a few threads serve every
// connection; tool calls get threads of their own.
unsigned poolSize() {
  return std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
}

class Listener {
 public:
  explicit Listener(ConnShared& shared)
      : shared_(shared),
        cap_(connectionCap(shared.limits)),
        share_(std::max<size_t>(cap_ / 2, 1)) {}

  Status listen(std::string_view addr);
  uint16_t port() const { return acceptor_.local_endpoint().port(); }
  Status serve(const Context& ctx);

 private:
  void accept();
  void onAccept(error_code ec, tcp::socket socket);
  void shutdown();

  ConnShared& shared_;
  const size_t cap_;
  // How many of them may be connections without the token yet: the rest
  // of the cap is kept for clients that have shown it.
  const size_t share_;
  asio::io_context ioc_;
  // The listener's own handlers run one at a time on this strand; every
  // connection has a strand of its own.
  asio::strand<asio::io_context::executor_type> strand_ =
      asio::make_strand(ioc_);
  tcp::acceptor acceptor_{strand_};
  asio::steady_timer retry_{strand_};
  asio::steady_timer deadline_{strand_};
  std::chrono::milliseconds backoff_{0};
  std::optional<Error> failure_;
};

Status Listener::listen(std::string_view addr) {
  const std::string where = cat("listen tcp ", addr);
  Result<HostPort> hp = splitHostPort(addr);
  if (!hp) return fail(Error::wrap(where, hp.error()));
  Result<tcp::endpoint> ep = resolve(ioc_, *hp);
  if (!ep) return fail(Error::wrap("listen tcp", ep.error()));
  Status st = openAcceptor(acceptor_, *ep, hp->host.empty());
  if (!st && hp->host.empty()) {  // no IPv6 here: every IPv4 interface
    error_code ignored;
    acceptor_.close(ignored);
    st = openAcceptor(acceptor_, tcp::endpoint(tcp::v4(), ep->port()), false);
  }
  if (!st) return fail(Error::wrap(where, st.error()));
  return {};
}

Status Listener::serve(const Context& ctx) {
  std::stop_callback onCancel(ctx.stopToken(), [this] {
    asio::post(strand_, [this] { shutdown(); });
  });
  if (auto d = ctx.deadline()) {
    deadline_.expires_at(*d);
    deadline_.async_wait([this](error_code ec) {
      if (!ec) shutdown();
    });
  }
  accept();
  std::vector<std::thread> pool;
  const unsigned threads = poolSize();
  for (unsigned i = 1; i < threads; ++i) {
    try {
      pool.emplace_back([this] { ioc_.run(); });
    } catch (const std::system_error&) {
      break;  // fewer threads serve as well, only slower
    }
  }
  // Runs until the acceptor and every connection are closed: only then is
  // there nothing left to wait for.
  ioc_.run();
  for (std::thread& t : pool) t.join();
  // A running call holds its connection; its answer is dropped with the
  // context, once the call has returned.
  shared_.calls.waitAll();
  if (failure_) return fail(*failure_);
  return {};
}

void Listener::accept() {
  acceptor_.async_accept(asio::make_strand(ioc_),
                         [this](error_code ec, tcp::socket socket) {
                           onAccept(ec, std::move(socket));
                         });
}

void Listener::onAccept(error_code ec, tcp::socket socket) {
  if (!acceptor_.is_open()) return;  // shut down
  if (!ec) {
    backoff_ = std::chrono::milliseconds(0);
    // Until its header is read a newcomer may be the client with the
    // token, so it takes the place of the longest-waiting connection
    // without it.
    if (shared_.connections.makeRoom(cap_, share_)) {
      serveConnection(std::move(socket), shared_);
    }  // else the socket closes here: authorised clients fill the cap
    return accept();
  }
  if (!isTemporary(ec)) {
    failure_ = Error(cat("accept: ", ec.message()));
    return shutdown();
  }
  // Out of descriptors or memory: wait a little, longer each time.
  backoff_ = std::min(std::max(backoff_ * 2, std::chrono::milliseconds(5)),
                      std::chrono::milliseconds(1000));
  retry_.expires_after(backoff_);
  retry_.async_wait([this](error_code e) {
    if (!e && acceptor_.is_open()) accept();
  });
}

void Listener::shutdown() {
  error_code ignored;
  acceptor_.close(ignored);
  retry_.cancel();
  deadline_.cancel();
  shared_.serveCtx.cancel();  // running tool calls end with it
  shared_.connections.closeAll();
}

}  // namespace

std::string startupLine(std::string_view name, std::string_view addr,
                        std::string_view path, std::string_view shownToken) {
  return cat(localTimestamp(), " [mcp] ", name, " 监听 http://", addr, path,
             "（远程模式；Bearer token: ", shownToken, "）\n");
}

Status ServeHTTP(const Server& server, const Context& ctx,
                 std::string_view addr, std::string_view path,
                 std::string_view token, const ServeOptions& options) {
  const std::string route = path.empty() ? "/mcp" : std::string(path);
  RequestHandler handler(server, std::string(token));
  ConnShared shared{.handler = handler,
                    .route = route,
                    .serveCtx = ctx.withCancel(),
                    .limits = options.limits};
  Listener listener(shared);

  const std::string line = startupLine(server.name(), addr, route,
                                       options.showToken ? token : "***");
  if (options.log) {
    options.log(line);
  } else {
    sysio::writeStderr(line);
  }
  if (Status st = listener.listen(addr); !st) return st;
  if (options.onListening) options.onListening(listener.port());
  return listener.serve(ctx);
}

}  // namespace oxel::mcp
