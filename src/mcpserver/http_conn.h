// One HTTP connection, served asynchronously on the listener's thread pool:
// reads requests one after another, hands them to the request handler and
// writes the answers. Private to the HTTP transport.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "base/context.h"
#include "mcpserver/http.h"
#include "mcpserver/http_handler.h"

namespace oxel::mcp {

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
/// together when the listener ends.
class ConnectionSet {
 public:
  size_t size();
  void add(const std::shared_ptr<Connection>& c);
  void remove(const Connection* c);
  /// Asks every open connection to close; returns at once.
  void closeAll();

 private:
  std::mutex mu_;
  std::unordered_map<const Connection*, std::weak_ptr<Connection>> open_;
};

/// What every connection of one listener shares.
struct ConnShared {
  const RequestHandler& handler;
  std::string route;
  Context serveCtx;  // ends when the listener closes
  HttpLimits limits;
  CallThreads calls;
  ConnectionSet connections;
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
