// One HTTP connection on its own io_context: reads requests one after
// another, hands them to the request handler and writes the answers.
// Private to the HTTP transport.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <memory>
#include <string>

#include "base/context.h"
#include "mcpserver/http_handler.h"

namespace oxel::mcp {

/// What every connection of one listener shares (read only).
struct ConnShared {
  const RequestHandler& handler;
  std::string route;
  Context serveCtx;  // ends when the listener closes
};

class Connection {
 public:
  /// A connection over a socket accepted into its own io_context.
  Connection(std::unique_ptr<boost::asio::io_context> ioc,
             boost::asio::ip::tcp::socket socket, const ConnShared& shared);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  /// Serves on the calling thread until the client leaves or close().
  void run();

  /// Stops serving at once and closes the socket; callable from any thread.
  void close();

 private:
  struct Session;
  std::unique_ptr<boost::asio::io_context> ioc_;
  std::unique_ptr<Session> session_;
};

}  // namespace oxel::mcp
