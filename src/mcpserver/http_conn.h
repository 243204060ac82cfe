// One HTTP connection, served asynchronously on the listener's thread pool:
// reads requests one after another, hands them to the request handler and
// writes the answers. Private to the HTTP transport.
#pragma once

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "base/context.h"
#include "mcpserver/http.h"
#include "mcpserver/http_handler.h"

namespace oxel::mcp {

/// The largest request header read, request line included. The MCP SDK
/// clients send about 400 bytes (a bearer token, the session id and
/// protocol version, content type, accept and user agent), so this leaves
/// room for long tokens and proxies' additions; each connection without
/// the token may hold this much.
inline constexpr size_t kMaxHeaderBytes = 16 << 10;

class Connection;

/// Runs each tool call on a thread of its own, so that a call never holds a
/// pool thread, and lets the listener wait until every call has returned.
class CallThreads {
 public:
  /// Starts the job on a new thread; false when no thread could be made.
  bool start(std::function<void()> job);
  /// Waits until every started job has returned.
  void waitAll();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int running_ = 0;
};

/// The open connections of one listener: counted for the cap, closed
/// together when the listener ends. A connection is unauthenticated until a
/// request on it passes the token check; those have a share of the cap of
/// their own and make way for newcomers, oldest first, so that clients
/// without the token never keep out the one with it.
class ConnectionSet {
 public:
  size_t size();
  size_t unauthenticated();
  /// Makes room for one more connection: closes the oldest unauthenticated
  /// one when the unauthenticated hold `share` or all hold `cap`. False when
  /// authenticated connections alone fill the cap.
  bool makeRoom(size_t cap, size_t share);
  /// Adds a new, unauthenticated connection.
  void add(const std::shared_ptr<Connection>& c);
  /// Counts the connection as authenticated from now on; false when it has
  /// already been closed to make room.
  bool authenticate(const Connection* c);
  void remove(const Connection* c);
  /// Asks every open connection to close; returns at once.
  void closeAll();

 private:
  struct Entry {
    std::weak_ptr<Connection> conn;
    bool authenticated = false;
    std::list<const Connection*>::iterator queued;  // when unauthenticated
  };
  std::mutex mu_;
  std::unordered_map<const Connection*, Entry> open_;
  std::list<const Connection*> unauthenticated_;  // oldest first
};

/// Memory that closed connections leave in the allocator, handed back to
/// the system once it adds up. A flood of clients that send most of a
/// header and leave never completes a request, so the hand-back after a
/// large message would never come for them.
class FreedMemory {
 public:
  /// Notes that a connection freed about this many bytes.
  void add(size_t bytes);

 private:
  std::atomic<size_t> pending_{0};
};

/// What every connection of one listener shares.
struct ConnShared {
  const RequestHandler& handler;
  std::string route;
  Context serveCtx;  // ends when the listener closes
  HttpLimits limits;
  CallThreads calls;
  ConnectionSet connections;
  FreedMemory freed;
};

/// One open connection, as the listener sees it.
class Connection {
 public:
  virtual ~Connection() = default;
  /// Closes the socket at once; callable from any thread.
  virtual void close() = 0;
};

/// Serves an accepted socket (whose executor is a strand of the pool's
/// context) until the client leaves, a limit is passed or the listener
/// closes it. Registers the connection in shared.connections for its
/// lifetime.
void serveConnection(boost::asio::ip::tcp::socket socket, ConnShared& shared);

}  // namespace oxel::mcp
