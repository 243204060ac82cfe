#include "mcpserver/http_handler.h"

#include "base/format.h"

namespace oxel::mcp {

namespace {

constexpr std::string_view kPlainText = "text/plain; charset=utf-8";
constexpr int kMethodNotFound = -32601;
constexpr std::string_view kMethodNotAllowed =
    "仅支持 POST（Streamable HTTP）；SSE 长连接端点未提供";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The origin-form part of a target: proxies may send the absolute form.
std::string_view originForm(std::string_view target) {
  if (target.starts_with('/')) return target;
  const size_t scheme = target.find("://");
  if (scheme == std::string_view::npos) return target;
  const size_t slash = target.find('/', scheme + 3);
  if (slash == std::string_view::npos) return "/";
  return target.substr(slash);
}

bool asciiEqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

Answer plainError(int status, std::string_view message) {
  return Answer{.status = status,
                .contentType = std::string(kPlainText),
                .body = cat(message, "\n"),
                .plain = true};
}

std::optional<std::string> requestPath(std::string_view target) {
  std::string_view raw = originForm(target);
  raw = raw.substr(0, raw.find_first_of("?#"));
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%') {
      out += raw[i];
      continue;
    }
    if (i + 2 >= raw.size()) return std::nullopt;
    const int hi = hexValue(raw[i + 1]);
    const int lo = hexValue(raw[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

bool routeMatches(std::string_view route, std::string_view target) {
  const std::optional<std::string> path = requestPath(target);
  if (!path) return false;
  if (route.ends_with('/')) return path->starts_with(route);
  return *path == route;
}

bool constantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned diff = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
  }
  return diff == 0;
}

bool bearerMatches(std::string_view header, std::string_view token) {
  // Building the expected value first keeps the comparison a single pass
  // over equal-length texts.
  return constantTimeEqual(header, cat("Bearer ", token));
}

std::optional<Answer> refuseFraming(const std::vector<std::string_view>& codings,
                                    bool hasLength) {
  if (codings.empty()) return std::nullopt;
  auto refuse = [](int status, std::string_view message) {
    Answer a = plainError(status, message);
    a.closes = true;
    return a;
  };
  if (hasLength) return refuse(400, "400 Bad Request");
  size_t chunkedCount = 0;
  for (std::string_view line : codings) {
    while (!line.empty()) {
      const size_t comma = line.find(',');
      std::string_view coding = line.substr(0, comma);
      line = comma == std::string_view::npos ? "" : line.substr(comma + 1);
      const size_t first = coding.find_first_not_of(" \t");
      if (first == std::string_view::npos) continue;  // an empty list element
      coding = coding.substr(first, coding.find_last_not_of(" \t") - first + 1);
      if (!asciiEqualFold(coding, "chunked")) {
        return refuse(501, "501 Not Implemented");
      }
      ++chunkedCount;
    }
  }
  if (chunkedCount != 1) return refuse(400, "400 Bad Request");
  return std::nullopt;
}

bool mayRunTool(std::string_view body) {
  if (body.size() > kClassifyLimit) return true;
  Result<json::Value> msg = json::parse(body);
  if (!msg || !msg->isObject()) return false;  // answered without a tool
  // The same member look-up as the server's (exact name, else any case).
  const json::Value* method = msg->find("method");
  return method != nullptr && method->isString() &&
         method->asString() == "tools/call";
}

bool isLoopbackOrigin(std::string_view origin) {
  constexpr std::string_view kScheme = "http://";
  if (origin.size() < kScheme.size() ||
      !asciiEqualFold(origin.substr(0, kScheme.size()), kScheme)) {
    return false;
  }
  std::string_view rest = origin.substr(kScheme.size());
  std::string_view host;
  if (rest.starts_with("[::1]")) {
    host = rest.substr(0, 5);
  } else {
    host = rest.substr(0, rest.find(':'));
  }
  if (!asciiEqualFold(host, "localhost") && host != "127.0.0.1" &&
      host != "[::1]") {
    return false;
  }
  std::string_view port = rest.substr(host.size());
  if (port.empty()) return true;
  if (port[0] != ':' || port.size() < 2 || port.size() > 6) return false;
  for (char c : port.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

int replyStatus(const Outcome& reply) {
  if (reply.badVersionHeader) return 400;
  if (!reply.modern) return 200;
  switch (reply.errorCode) {
    case kInvalidParams:
    case kHeaderMismatch:
    case kUnsupportedVersion:
      return 400;
    case kMethodNotFound:
      return 404;
    default:
      return 200;
  }
}

RequestHandler::RequestHandler(const Server& server, std::string token)
    : server_(server), token_(std::move(token)) {}

std::optional<Answer> RequestHandler::beforeBody(
    std::string_view method, std::string_view authorization,
    std::optional<std::string_view> origin) const {
  if (origin && !isLoopbackOrigin(*origin)) {
    // Closed like a request without the token: a foreign page keeps nothing.
    Answer a = plainError(403, "forbidden origin");
    a.closes = true;
    return a;
  }
  if (token_.empty()) {
    return plainError(500, "server misconfigured: empty token");
  }
  if (method == "POST") {
    if (!bearerMatches(authorization, token_)) {
      // Closed after the answer: a client without the token gets no slot
      // to keep.
      Answer a = plainError(401, "unauthorized");
      a.closes = true;
      return a;
    }
    return std::nullopt;
  }
  if (method == "OPTIONS") return Answer{.status = 204};
  return plainError(405, kMethodNotAllowed);
}

Answer RequestHandler::answerBody(const Context& ctx, const Result<std::string>& body,
                                  const MirrorHeaders& headers, const ClientHeaders& client,
                                  EventSink* events) const {
  if (!body) return plainError(400, cat("read body: ", body.error().message()));
  if (tookResponse(*body)) return Answer{.status = 202};
  // Answers are single JSON bodies unless the call asks its client; no
  // notification (progress) reaches an HTTP client.
  ClientSession session;
  session.elicitation = client.sessionId && sessions_.has(*client.sessionId);
  if (events != nullptr && client.acceptsEvents) {
    session.ask = [this, events](const Context& c, std::string_view method,
                                 const json::Value& params) {
      return requests_.send(c, method, params, kClientAnswerLimit,
                            [events](std::string_view m) { events->event(std::string(m)); });
    };
  }
  Outcome reply = server_.Handle(ctx, *body, Exchange{.headers = &headers, .session = &session});
  if (!reply.bytes) return Answer{.status = 202};
  Answer a{.status = replyStatus(reply),
           .contentType = "application/json",
           .body = std::move(*reply.bytes)};
  if (session.initialized && session.elicitation && server_.asksClients()) {
    // Without an id the client is refused as one that cannot be asked.
    if (auto id = sessions_.add()) a.sessionId = std::move(*id);
  }
  return a;
}

bool RequestHandler::tookResponse(std::string_view body) const {
  if (body.size() > kClassifyLimit || !requests_.waiting()) return false;
  auto msg = json::parse(body);
  if (!msg || !isResponse(*msg)) return false;
  requests_.deliver(*msg);
  return true;
}

}  // namespace oxel::mcp
