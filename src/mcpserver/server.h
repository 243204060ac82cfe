// The transport-independent MCP engine: the tool registry, JSON-RPC
// dispatch of one message to the bytes of one response, and tool calls.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "mcpserver/era.h"
#include "mcpserver/json.h"
#include "mcpserver/progress.h"

namespace oxel::mcp {

/// One item of a tool result: a text, or a PNG image in Base64.
struct Content {
  std::string type;  // "text" or "image"
  std::string text;
  std::string mimeType;
  std::string data;
};

/// A handler's content list: absent (nullopt) differs from empty.
using ContentList = std::optional<std::vector<Content>>;

/// What a handler returns: a content list or an error.
using ToolResult = Result<ContentList>;

/// Does the work of a tool; gets the call's context and the raw JSON text of
/// the arguments ("{}" when the call had none).
using Handler =
    std::function<ToolResult(const Context& ctx, std::string_view args)>;

/// Sends the client a request and waits for its result (the initialize
/// era's server-to-client requests, such as elicitation/create).
using AskClient = std::function<Result<json::Value>(
    const Context& ctx, std::string_view method, const json::Value& params)>;

/// What a tools/call brings a handler that may ask the client before it
/// answers. In the stateless era (multi round-trip requests): whether the
/// client can be asked (it declared elicitation on the request), and what a
/// retry carried back. In the initialize era: a way to ask at once, when
/// the client declared elicitation at initialize and its transport can
/// carry a request to it.
struct CallInputs {
  bool canElicit = false;
  const json::Value* responses = nullptr;  // the retry's inputResponses object
  std::string requestState;                // the retry's requestState
  AskClient ask;                           // the initialize era's way
};

/// A handler's answer that asks first: the client answers each request
/// (its key → {"method": ..., "params": ...}) and retries the same call
/// with the answers and the state, unread.
struct InputRequired {
  json::Value inputRequests;
  std::string requestState;
};

/// What a handler that may ask returns.
using AskingResult = Result<std::variant<ContentList, InputRequired>>;

/// A handler that may ask: gets what the call brought besides arguments.
using AskingHandler = std::function<AskingResult(const Context& ctx, std::string_view args,
                                                 const CallInputs& inputs)>;

/// A registered tool, stored by value.
struct Tool {
  std::string name;
  std::string description;
  std::optional<json::Value> schema;  // absent: {"type":"object"}
  bool readOnly = false;
  Handler handler;
  AskingHandler asking;  // when set, runs instead of handler
};

/// The text item of a result.
Content Text(std::string text);

/// The image item of a result from PNG bytes (standard Base64, padded).
Content ImagePNG(std::string_view png);

/// Standard Base64 with padding and no line breaks.
std::string base64(std::string_view bytes);

/// The fixed answer used when a response cannot be written.
inline constexpr std::string_view kFallbackResponse =
    R"({"jsonrpc":"2.0","error":{"code":-32603,"message":"internal marshal error"}})";

/// The initialize-era versions answered as asked; others get the fallback.
extern const std::vector<std::string> kSupportedVersions;
inline constexpr std::string_view kFallbackVersion = "2025-06-18";

/// What a transport keeps of one client across its messages, where it has
/// one client per connection: what the client declared at initialize, and
/// how to send it a request.
struct ClientSession {
  std::atomic<bool> elicitation{false};  // declared at initialize
  std::atomic<bool> initialized{false};  // this message was an initialize
  AskClient ask;  // empty: the transport cannot send requests
};

/// What a transport lends the handling of one message.
struct Exchange {
  /// Sends a notification about the request (progress); empty when the
  /// transport cannot send one.
  Notify notify;
  /// The headers mirroring the body, on HTTP; null elsewhere.
  const MirrorHeaders* headers = nullptr;
  /// The client's session; null where messages come without one.
  ClientSession* session = nullptr;
};

/// The answer to one message and what a transport needs to know of it.
struct Outcome {
  std::optional<std::string> bytes;  // none for a notification
  int errorCode = 0;                 // the JSON-RPC error answered, or 0
  bool modern = false;               // served under the stateless era
  // The MCP-Protocol-Version header names no version served.
  bool badVersionHeader = false;
};

/// The protocol engine: the tool registry and the dispatch of requests.
/// Thread-safe: transports may dispatch several requests at once (HTTP
/// does), and registering a tool meanwhile is safe as well.
class Server {
 public:
  /// A server with an empty registry.
  Server(std::string name, std::string version);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  const std::string& name() const { return name_; }
  const std::string& version() const { return version_; }

  /// Registers (or replaces) a tool; an absent schema becomes
  /// {"type":"object"}.
  void Add(Tool tool);

  /// Says whether a tool may ask the client before it acts (the user set
  /// confirmation rules): HTTP then keeps a session for each client that
  /// declares elicitation, so that its calls can be asked through. Off by
  /// default.
  void setAsksClients(bool asks) { asksClients_ = asks; }
  bool asksClients() const { return asksClients_; }

  /// The registered names in ascending byte order.
  std::vector<std::string> Names() const;

  /// The response bytes for one received message, or nothing for a
  /// notification, a response or a message without a usable id. Never
  /// fails.
  std::optional<std::string> Dispatch(const Context& ctx,
                                      std::string_view message) const;

  /// The answer to one message; Dispatch() is its bytes without notify or
  /// headers. Never fails.
  Outcome Handle(const Context& ctx, std::string_view message,
                 const Exchange& exchange) const;

  /// The "result" of a tools/call for its raw params. Never fails.
  json::Value callTool(const Context& ctx, std::string_view params) const;

  /// Runs a tool's handler; a failure escaping it becomes an error. A tool
  /// that may ask runs with nothing to ask through, and a request for
  /// input is an error.
  static ToolResult runTool(const Context& ctx, const Tool& tool,
                            std::string_view args);

  /// Runs a tool's asking handler (or its plain one) with what the call
  /// brought; a failure escaping it becomes an error.
  static AskingResult runAsking(const Context& ctx, const Tool& tool, std::string_view args,
                                const CallInputs& inputs);

  /// How many tool calls are running now.
  int callsInProgress() const;

  /// Waits until no tool call is running or the deadline passes; true when
  /// none is running.
  bool waitIdle(Clock::time_point deadline) const;

 private:
  // Counts one running call for as long as it lives.
  class CallMark;

  json::Value listTools() const;
  json::Value initializeResult(const json::Value* params) const;
  json::Value serverInfo() const;
  // A request of the initialize era; id is that of a request, never null.
  Outcome handleLegacy(const Context& ctx, const json::Value& id,
                       const std::string& method, const json::Value* params,
                       const Exchange& exchange) const;
  // A request of the stateless era; id is that of a request, never null.
  Outcome handleModern(const Context& ctx, const json::Value& id,
                       const std::string& method, const json::Value* params,
                       const Exchange& exchange) const;
  // tools/call with progress sent through the exchange when asked for.
  json::Value callWithProgress(const Context& ctx, const json::Value* params,
                               const Exchange& exchange, bool modern = false) const;
  // callTool on params already read; null when the request had none. An
  // initialize-era call may ask its client through `session`.
  json::Value callParsed(const Context& ctx, const json::Value* params, bool modern = false,
                         const ClientSession* session = nullptr) const;

  std::string name_;
  std::string version_;
  mutable std::mutex mu_;
  std::map<std::string, Tool> tools_;
  mutable std::mutex callsMu_;
  mutable std::condition_variable idle_;
  mutable int calls_ = 0;
  std::atomic<bool> asksClients_{false};
};

/// The JSON bytes of a value, or the fallback response when it cannot be
/// written.
std::string mustJSON(const json::Value& v);

}  // namespace oxel::mcp
