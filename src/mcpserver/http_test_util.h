// Test helpers for the HTTP transport: a blocking loopback client whose
// every operation has a time limit, and a server running ServeHTTP on an
// ephemeral port with tools the tests steer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "mcpserver/http.h"
#include "mcpserver/server.h"

namespace oxel::mcp::testing_http {

using Seconds = std::chrono::duration<double>;
inline constexpr auto kIoLimit = std::chrono::seconds(20);
inline constexpr std::string_view kToken = "tok-123";
/// The header line that passes the test server's token check.
inline const std::string kAuth = "Authorization: Bearer " + std::string(kToken) + "\r\n";
/// A call of the tool "block", which holds until the test releases it.
inline const std::string kBlock =
    R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"block"}})";
/// The answer to any method but POST.
inline const std::string k405 = "仅支持 POST（Streamable HTTP）；SSE 长连接端点未提供\n";

/// One HTTP response as the client saw it.
struct Reply {
  int status = 0;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  bool keepAlive = false;
  /// The first value of a header (name in any case), if present.
  std::optional<std::string> header(std::string_view name) const;
};

/// A raw request: request line, Host, the extra header lines (each ending in
/// CRLF), Content-Length and the body.
std::string request(std::string_view method, std::string_view target,
                    std::string_view body, std::string_view headers = "");

/// A POST of the body to /mcp with the right token.
std::string post(std::string_view body, std::string_view target = "/mcp");

/// A ping request with the id.
std::string pingBody(int id);

/// The answer to pingBody(id).
std::string pongBody(int id);

/// A blocking client on one loopback connection.
class Client {
 public:
  explicit Client(uint16_t port);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const;
  /// Sends all bytes; false on error or when the time runs out.
  bool send(std::string_view bytes,
            std::chrono::steady_clock::duration limit = kIoLimit);
  /// The next response; nothing when the connection ended or time ran out.
  /// A response to HEAD carries no body, so say so.
  std::optional<Reply> receive(
      bool toHead = false,
      std::chrono::steady_clock::duration limit = kIoLimit);
  /// Reads raw bytes until `text` has come; what was read up to and
  /// including it, or nothing when the connection ended or time ran out
  /// first. For answers read as they come (an event stream); what came
  /// after `text` stays for the next readUntil().
  std::optional<std::string> readUntil(std::string_view text,
                                       std::chrono::steady_clock::duration limit = kIoLimit);
  /// send() then receive().
  std::optional<Reply> roundTrip(std::string_view bytes);
  /// Reads until the server ends the connection; false when it is still
  /// open after the limit. Bytes that arrive meanwhile are dropped.
  bool closedWithin(std::chrono::steady_clock::duration limit);
  /// Closes our end.
  void close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// Holds a loopback port so that nobody else can listen on it.
class PortHolder {
 public:
  PortHolder();
  ~PortHolder();
  uint16_t port() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// A tool that blocks until released or until its call's context ends, and
/// counts how its calls went.
class Gate {
 public:
  /// The handler of the blocking tool.
  ToolResult enter(const Context& ctx);
  /// Lets every waiting and later call return.
  void release();
  /// Waits until n calls have entered; false after the limit.
  bool waitEntered(int n, Seconds limit = Seconds(20));
  /// Waits until n calls have seen their context end; false after the limit.
  bool waitCancelled(int n, Seconds limit = Seconds(20));
  int running();

 private:
  std::mutex mu_;
  std::condition_variable_any cv_;
  int entered_ = 0;
  int cancelled_ = 0;
  int running_ = 0;
  bool open_ = false;
};

/// The size of the tool "big"'s answer text: more than a client's and the
/// server's socket buffers hold together.
inline constexpr size_t kBigAnswer = 48 << 20;

/// ServeHTTP on 127.0.0.1 and an ephemeral port, on a thread of its own,
/// with the tools "block" (a Gate) and "big" (a kBigAnswer-byte text).
class TestServer {
 public:
  explicit TestServer(std::string token = std::string(kToken),
                      std::string path = "/mcp", bool showToken = false,
                      HttpLimits limits = {});
  explicit TestServer(HttpLimits limits)
      : TestServer(std::string(kToken), "/mcp", false, limits) {}
  ~TestServer();

  uint16_t port() const { return port_; }
  /// Ends the listener's context and waits for ServeHTTP to return.
  Status stop();
  std::string log();

  Server server{"test-server", "1.0"};
  Gate gate;

 private:
  Context ctx_ = Context::background().withCancel();
  std::mutex mu_;
  std::string log_;
  uint16_t port_ = 0;
  std::optional<Status> result_;
  std::promise<uint16_t> ready_;
  std::thread thread_;
};

}  // namespace oxel::mcp::testing_http
