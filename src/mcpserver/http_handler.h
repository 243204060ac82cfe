// What the HTTP transport answers, apart from the wire: the one route, the
// bearer-token check and the request handler's branches. No sockets here,
// so every branch can be tested directly.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "mcpserver/client_requests.h"
#include "mcpserver/http_sessions.h"
#include "mcpserver/server.h"

namespace oxel::mcp {

/// The largest request body read, in bytes (8 MiB).
inline constexpr size_t kMaxBodyBytes = 8 << 20;

/// The message of a body over the limit (after "read body: ").
inline constexpr std::string_view kBodyTooLarge =
    "http: request body too large";

/// One answer: status, content type (empty: none) and body.
struct Answer {
  int status = 200;
  std::string contentType;
  std::string body;
  bool plain = false;  // a plain-text error: also carries "nosniff"
  bool closes = false;  // the connection ends after it
  std::string sessionId;  // sent as Mcp-Session-Id when set
};

/// What a POST says of its client besides the body and the headers that
/// mirror it.
struct ClientHeaders {
  std::optional<std::string> sessionId;  // Mcp-Session-Id
  bool acceptsEvents = false;  // Accept names text/event-stream (HTTP/1.1)
};

/// How a running call sends its client messages before its answer: the
/// answer is then an event stream (text/event-stream) whose events are
/// these messages and, last, the answer's body. Called on the call's
/// thread, in order.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void event(std::string message) = 0;
};

/// A plain-text error answer: the message and a line feed.
Answer plainError(int status, std::string_view message);

/// The request path of a target: the query and any scheme and authority cut
/// off, percent escapes decoded; nothing when an escape is malformed.
std::optional<std::string> requestPath(std::string_view target);

/// Whether a request target is served by the route: the decoded path equals
/// the route, or lies below it when the route ends in "/". Letter case counts.
bool routeMatches(std::string_view route, std::string_view target);

/// Whether an Authorization value is "Bearer " and the token, compared in
/// the same time for values of equal length wherever they differ.
bool bearerMatches(std::string_view header, std::string_view token);

/// Compares two texts; for equal lengths the time taken does not depend on
/// where they differ.
bool constantTimeEqual(std::string_view a, std::string_view b);

/// The answer refusing how a request frames its body, or nothing when it
/// is served. `codings` holds its Transfer-Encoding values, one for each
/// line. A body is framed by its length or by "chunked" alone (in any
/// case): another coding is not implemented (501); "chunked" twice, no
/// coding named, or a length beside a coding leave the body's end in doubt
/// (400). Either way the connection ends, as its next request cannot be
/// found.
std::optional<Answer> refuseFraming(const std::vector<std::string_view>& codings,
                                    bool hasLength);

/// Bodies up to this size are looked at by mayRunTool(); larger ones are
/// taken to run a tool rather than parsed twice.
inline constexpr size_t kClassifyLimit = 64 << 10;

/// Whether a body may run a tool handler (a "tools/call" or something too
/// large to look at cheaply): only those need their connection watched.
bool mayRunTool(std::string_view body);

/// Whether an Origin value is a loopback origin: "http://" and then
/// "localhost", "127.0.0.1" or "[::1]", with or without a port. A page on
/// any other origin must not reach the server through a browser.
bool isLoopbackOrigin(std::string_view origin);

/// The HTTP status of an engine reply: the stateless era's errors have
/// their own (400 for malformed metadata, a header mismatch or an
/// unsupported version; 404 for an unknown method), as does an unknown
/// MCP-Protocol-Version header (400); everything else is 200.
int replyStatus(const Outcome& reply);

/// The request handler on the one route.
class RequestHandler {
 public:
  /// A handler for the server with the token (an empty one is refused at
  /// request time).
  RequestHandler(const Server& server, std::string token);

  /// The answer decided before the body is read, or nothing when the body
  /// is to be read and handed to answerBody(). A request from a foreign
  /// origin is refused before its token is looked at.
  std::optional<Answer> beforeBody(
      std::string_view method, std::string_view authorization,
      std::optional<std::string_view> origin = std::nullopt) const;

  /// The answer for a POST whose body was read (or failed to read with the
  /// message given), with the headers that mirror the body. A response to
  /// a request of ours goes to the call that waits for it (202). A call of
  /// a client that has a session here and accepts events may ask it
  /// through `events`; an initialize that declares elicitation gets a
  /// session when the server's tools may ask.
  Answer answerBody(const Context& ctx, const Result<std::string>& body,
                    const MirrorHeaders& headers = {}, const ClientHeaders& client = {},
                    EventSink* events = nullptr) const;

 private:
  // Hands a response to the call waiting for it; false when the body is
  // no response (or too large to be looked at while one waits).
  bool tookResponse(std::string_view body) const;

  const Server& server_;
  std::string token_;
  mutable ClientRequests requests_;
  mutable ClientSessions sessions_;
};

}  // namespace oxel::mcp
