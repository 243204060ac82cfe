// A test client for the built program: starts it with pipes on its
// standard streams and exchanges one JSON-RPC message per line.
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>

#include "mcpserver/json.h"

namespace oxel::e2e {

/// One tool result: its text items joined by line feeds, the images' data.
struct Reply {
  bool isError = false;
  std::string text;
  std::vector<std::string> images;  // Base64 PNG data
};

class McpClient {
 public:
  /// Starts the program and completes the initialize handshake; each reply
  /// may take up to `replyLimit`.
  explicit McpClient(const std::string& program,
                     std::chrono::seconds replyLimit = std::chrono::seconds(20));
  /// The same with arguments for the program, and the capabilities the
  /// client declares (JSON).
  McpClient(const std::string& program, const std::vector<std::string>& args,
            std::chrono::seconds replyLimit = std::chrono::seconds(20),
            const std::string& capabilities = "{}");
  /// Closes standard input and waits for the program to exit (killed and
  /// reported as a test failure past kExitLimit).
  ~McpClient();
  McpClient(const McpClient&) = delete;
  McpClient& operator=(const McpClient&) = delete;

  /// Sends one request and returns its response.
  json::Value request(const std::string& method, const std::string& paramsJson);

  /// Calls a tool with the raw JSON arguments.
  Reply call(const std::string& tool, const std::string& argsJson);

  /// Sends a tools/call without waiting for its answer; returns its id.
  int callAsync(const std::string& tool, const std::string& argsJson);

  /// The next message the program sends (an answer or a request of its own).
  json::Value next();

  /// Sends one message as it is (a response to the program's request).
  void sendMessage(const std::string& json) { writeLine(json + "\n"); }

  /// Sends a notification (no id, no answer).
  void notify(const std::string& method, const std::string& paramsJson);

  /// The exit status after the program ended (closes its input first;
  /// killed and reported as a test failure past kExitLimit).
  int finish();
  static constexpr std::chrono::seconds kExitLimit{30};

  /// Closes the program's standard input (its end of input).
  void closeInput();

  /// The exit status once the program ends by itself, its input left open;
  /// past the limit it is killed (SIGKILL) and that status returned.
  int waitExit(std::chrono::milliseconds limit);

  /// The program's process id while it runs.
  pid_t pid() const { return pid_; }

 private:
  std::string readLine();
  void writeLine(const std::string& line);
  // Waits for the exit up to `limit`; true when the program had to be killed.
  bool waitFor(std::chrono::milliseconds limit);
  int send(const std::string& method, const std::string& paramsJson);
  static std::string callParams(const std::string& tool, const std::string& argsJson);
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  int nextId_ = 1;
  std::chrono::seconds replyLimit_;
  std::string buffer_;
  int status_ = -1;
};

/// Decodes standard Base64.
std::string base64Decode(std::string_view s);

}  // namespace oxel::e2e
