/*
 * Turns one JSON-RPC message into the bytes of one response for an MCP server, serving two
 * protocol eras from a single engine. Handle parses and checks the envelope, then sends a request
 * to handleModern when its metadata or the HTTP version header names a modern version, and to
 * handleLegacy otherwise. Both paths reach listTools, initializeResult or callWithProgress, which
 * wraps callParsed. The tool registry tools_ is guarded by mu_, and each running tool call is
 * counted under callsMu_ by a CallMark, so waitIdle can block until calls drain. Tool failures and
 * exceptions become results with isError set, not JSON-RPC errors.
 */
#include "mcpserver/server.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "base/format.h"
#include "mcpserver/client_requests.h"

namespace oxel::mcp {

using json::Object;
using json::Value;

// Initialize-era versions that chooseVersion echoes back unchanged; any other requested version is
// answered with kFallbackVersion.
const std::vector<std::string> kSupportedVersions = {
    "2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25"};

namespace {

// Standard JSON-RPC 2.0 codes. kParseError also covers envelopes that parse but have the wrong
// shape, not only unreadable text.
constexpr int kParseError = -32700;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidRequest = -32600;

// Omits empty fields, so a Text item yields {"type":"text","text":...} and an image carries
// mimeType and data but no text. A Text item with empty text becomes just {"type":"text"}.
Value contentValue(const Content& c) {
  Object m{{"type", c.type}};
  if (!c.text.empty()) m.emplace_back("text", c.text);
  if (!c.mimeType.empty()) m.emplace_back("mimeType", c.mimeType);
  if (!c.data.empty()) m.emplace_back("data", c.data);
  return Value::record(std::move(m));
}

Value contentArray(const std::vector<Content>& items) {
  json::Array a;
  a.reserve(items.size());
  for (const Content& c : items) a.push_back(contentValue(c));
  return Value(std::move(a));
}

// A tool-level failure goes inside a successful result with isError true, so the enclosing
// JSON-RPC response has no error member.
Value errorResult(std::string text) {
  return Value::map({{"content", contentArray({Text(std::move(text))})},
                     {"isError", true}});
}

// The response record; an empty id or an absent result/error is left out.
Value response(const Value* id, const Value* result, int code = 0,
               std::string_view message = {}, const Value* data = nullptr) {
  Object m{{"jsonrpc", "2.0"}};
  if (id != nullptr) m.emplace_back("id", *id);
  if (result != nullptr) m.emplace_back("result", *result);
  // A zero code means no error member. Every caller here passes either a result or a nonzero code,
  // never both.
  if (code != 0) {
    Object e{{"code", code}, {"message", std::string(message)}};
    if (data != nullptr) e.emplace_back("data", *data);
    m.emplace_back("error", Value::record(std::move(e)));
  }
  return Value::record(std::move(m));
}

Value versionList(const std::vector<std::string>& versions) {
  json::Array a;
  for (const auto& v : versions) a.emplace_back(v);
  return Value(std::move(a));
}

// Whether a client's capabilities declare elicitation.
bool declaresElicitation(const Value* caps) {
  // Only the presence of the elicitation key counts; its value, even false or null, is not
  // inspected.
  return caps != nullptr && caps->isObject() && caps->find("elicitation") != nullptr;
}

// A stateless-era result: its members and the era's own.
Value modernResult(Object members, const Value& serverInfo) {
  // A resultType the method already set, such as tools/call's input_required, is kept; otherwise
  // complete is appended. The server-info _meta is added to every modern success.
  const bool typed = std::any_of(members.begin(), members.end(),
                                 [](const json::Member& m) { return m.first == "resultType"; });
  if (!typed) members.emplace_back("resultType", "complete");
  members.emplace_back("_meta", Value::map({{std::string(kServerInfoKey),
                                             serverInfo}}));
  return Value::map(std::move(members));
}

// What a stateless-era tools/call brings besides its arguments: whether
// its client declared elicitation, and a retry's answers and state.
CallInputs callInputs(const Value& params) {
  CallInputs in;
  const Value* meta = params.find("_meta");
  // canElicit stays false when _meta or its capabilities member is absent.
  in.canElicit = declaresElicitation(meta != nullptr ? meta->find(kCapabilitiesKey) : nullptr);
  const Value* answers = params.find("inputResponses");
  // responses points into params, so these inputs must not outlive the parsed request. A
  // non-object inputResponses is ignored as if absent.
  if (answers != nullptr && answers->isObject()) in.responses = answers;
  const Value* state = params.find("requestState");
  // A non-string requestState leaves the state empty.
  if (state != nullptr && state->isString()) in.requestState = state->asString();
  return in;
}

// A tool asked the client for input on a call whose client cannot answer.
Error cannotAsk(std::string_view tool) {
  return Error(cat("tool ", quote(tool), " asked for input where it cannot be asked"));
}

Value toolsCapability() {
  return Value::map({{"tools", Value::map({{"listChanged", false}})}});
}

// Carries no id, because the request's id could not be read.
std::string parseErrorResponse(std::string_view why) {
  return mustJSON(response(nullptr, nullptr, kParseError,
                           cat("parse error: ", why)));
}

// The members of a request that must be strings (or null) when present.
std::optional<std::string> checkTextMembers(const Value& req) {
  // Checks only jsonrpc and method; an id or params of any kind passes here and is judged later.
  for (const auto& [k, v] : req.members()) {
    const bool textual = json::equalFold(k, "jsonrpc") ||
                         json::equalFold(k, "method");
    if (textual && !v.isString() && !v.isNull()) {
      return cat("member ", quote(k), " must be a string");
    }
  }
  return std::nullopt;
}

std::string stringMember(const Value* v) {
  // Absent, null and non-string values all yield the empty string, so a request without a method
  // falls through to method not found.
  return v != nullptr && v->isString() ? v->asString() : std::string();
}

bool isSupported(std::string_view version) {
  return std::find(kSupportedVersions.begin(), kSupportedVersions.end(),
                   version) != kSupportedVersions.end();
}

std::string chooseVersion(const Value* params) {
  const Value* pv = params != nullptr ? params->find("protocolVersion")
                                      : nullptr;
  // For example, asking "2025-03-26" gets it back, while "2099-01-01" or a missing or non-string
  // version gets kFallbackVersion.
  const std::string asked = stringMember(pv);
  return isSupported(asked) ? asked : std::string(kFallbackVersion);
}

}  // namespace

Content Text(std::string text) {
  Content c;
  c.type = "text";
  c.text = std::move(text);
  return c;
}

Content ImagePNG(std::string_view png) {
  Content c;
  c.type = "image";
  c.mimeType = "image/png";
  c.data = base64(png);
  return c;
}

// Each full 3-byte group becomes four characters: its 24 bits are split into four 6-bit indexes.
// For example, "Man" is 0x4D616E, giving indexes 19, 22, 5, 46 and so "TWFu".
std::string base64(std::string_view bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Reserves ceil(n/3)*4 characters; for example, 4 input bytes reserve 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) |
                       uint8_t(bytes[i + 2]);
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  // A one-byte tail gives two characters and "==", and a two-byte tail gives three characters and
  // "=". For example, "M" becomes "TQ==".
  if (const size_t rest = bytes.size() - i; rest > 0) {
    uint32_t n = uint8_t(bytes[i]) << 16;
    if (rest == 2) n |= uint8_t(bytes[i + 1]) << 8;
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Failures of json::write arrive as exceptions here. The fallback is a fixed internal-error
// response that has no id.
std::string mustJSON(const Value& v) {
  try {
    return json::write(v);
  } catch (const std::exception&) {
    return std::string(kFallbackResponse);
  }
}

// Counts one tool call from construction to destruction, and the last call out wakes waitIdle.
// Copying is deleted so that one call is never counted or released twice.
class Server::CallMark {
 public:
  explicit CallMark(const Server& s) : s_(s) {
    std::lock_guard lock(s_.callsMu_);
    ++s_.calls_;
  }
  ~CallMark() {
    std::lock_guard lock(s_.callsMu_);
    // Notifies only on reaching zero, because waiters wait for calls_ == 0 and nothing else.
    if (--s_.calls_ == 0) s_.idle_.notify_all();
  }
  CallMark(const CallMark&) = delete;
  CallMark& operator=(const CallMark&) = delete;

 private:
  const Server& s_;
};

int Server::callsInProgress() const {
  std::lock_guard lock(callsMu_);
  return calls_;
}

bool Server::waitIdle(Clock::time_point deadline) const {
  std::unique_lock lock(callsMu_);
  // The predicate form covers spurious wakeups and a count that is already zero. It returns false
  // when the deadline passes with calls still running.
  return idle_.wait_until(lock, deadline, [this] { return calls_ == 0; });
}

Server::Server(std::string name, std::string version)
    : name_(std::move(name)), version_(std::move(version)) {}

void Server::Add(Tool tool) {
  // Filling the default here guarantees that listTools can dereference schema without checking it.
  if (!tool.schema) tool.schema = Value::map({{"type", "object"}});
  std::lock_guard lock(mu_);
  // The name is copied before tool is moved, so the key stays valid. A second Add under the same
  // name replaces the first.
  const std::string key = tool.name;
  tools_.insert_or_assign(key, std::move(tool));
}

std::vector<std::string> Server::Names() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> names;
  names.reserve(tools_.size());
  for (const auto& [name, tool] : tools_) names.push_back(name);
  return names;
}

Value Server::listTools() const {
  json::Array defs;
  {
    std::lock_guard lock(mu_);
    defs.reserve(tools_.size());
    // The registry is ordered by name in byte order already.
    for (const auto& [name, tool] : tools_) {
      Object d{{"name", tool.name}};
      if (!tool.description.empty()) {
        d.emplace_back("description", tool.description);
      }
      // Always present, because Add fills any missing schema.
      d.emplace_back("inputSchema", *tool.schema);
      // Annotations are emitted only for read-only tools; other tools carry no annotations member.
      if (tool.readOnly) {
        d.emplace_back("annotations",
                       Value::record({{"readOnlyHint", true}}));
      }
      defs.push_back(Value::record(std::move(d)));
    }
  }
  return Value::map({{"tools", Value(std::move(defs))}});
}

ToolResult Server::runTool(const Context& ctx, const Tool& tool,
                           std::string_view args) {
  // Empty inputs mean canElicit is false and there is no ask callback.
  AskingResult r = runAsking(ctx, tool, args, CallInputs{});
  if (!r) return std::unexpected(std::move(r.error()));
  if (auto* content = std::get_if<ContentList>(&*r)) return std::move(*content);
  // An asking tool that still returns InputRequired cannot be served here, so the request becomes
  // an error naming the tool.
  return fail(cannotAsk(tool.name));
}

AskingResult Server::runAsking(const Context& ctx, const Tool& tool, std::string_view args,
                               const CallInputs& inputs) {
  std::string why;
  try {
    // When both handlers are set, asking takes precedence. A plain handler's content list is
    // lifted into the variant.
    if (tool.asking) return tool.asking(ctx, args, inputs);
    ToolResult r = tool.handler(ctx, args);
    if (!r) return std::unexpected(std::move(r.error()));
    return std::move(*r);
  } catch (const std::exception& e) {
    why = e.what();
  } catch (...) {
    why = "unknown exception";
  }
  return fail(cat("tool ", quote(tool.name), " panicked: ", why));
}

Value Server::callTool(const Context& ctx, std::string_view params) const {
  // Empty text is treated as missing params. Unparsable text yields a tool-level error result
  // rather than a JSON-RPC error.
  if (params.empty()) return callParsed(ctx, nullptr);
  auto parsed = json::parse(params);
  if (!parsed) return errorResult("invalid params: " + parsed.error().message());
  return callParsed(ctx, &*parsed);
}

Value Server::callParsed(const Context& ctx, const Value* params, bool modern,
                         const ClientSession* session) const {
  if (params == nullptr) return errorResult("invalid params: missing params");
  const Value& p = *params;
  if (!p.isNull() && !p.isObject()) {
    return errorResult(cat("invalid params: cannot read ", json::kindName(p),
                           " as tools/call params"));
  }
  const Value* nameV = p.find("name");
  if (nameV != nullptr && !nameV->isString() && !nameV->isNull()) {
    return errorResult("invalid params: member \"name\" must be a string");
  }
  const std::string name = stringMember(nameV);
  const Value* argsV = p.find("arguments");
  // Arguments are written back to text for the handler, and missing arguments become "{}". For
  // example, {"a":1} reaches the handler as the text {"a":1}.
  const std::string args = argsV != nullptr ? json::write(*argsV) : "{}";

  std::optional<Tool> tool;
  {
    std::lock_guard lock(mu_);
    // The tool is copied out under the lock, so the handler runs without holding mu_. A
    // replacement registered meanwhile does not affect this call.
    if (auto it = tools_.find(name); it != tools_.end()) tool = it->second;
  }
  if (!tool) {
    // Names() takes mu_ again, which works because the lock above has already been released. The
    // message reads, for example, unknown tool "nope" (available: [echo]).
    return errorResult(cat("unknown tool ", quote(name), " (available: ",
                           formatList(Names()), ")"));
  }
  // Modern calls read elicitation and retry data from their own params. Legacy calls get an ask
  // callback only when the session declared elicitation at initialize and its transport can send
  // requests.
  CallInputs inputs = modern ? callInputs(p) : CallInputs{};
  if (!modern && session != nullptr && session->elicitation && session->ask) {
    inputs.ask = session->ask;
  }
  AskingResult asked = [&] {
    // The mark covers only the handler's run, so callsInProgress counts tool execution and not the
    // writing of the response.
    CallMark mark(*this);
    return runAsking(ctx, *tool, args, inputs);
  }();
  if (!asked) return errorResult("error: " + asked.error().message());
  if (auto* ask = std::get_if<InputRequired>(&*asked)) {
    // A legacy call never has canElicit set, so an InputRequired always becomes the cannotAsk
    // error there. A modern call forwards it only when the request declared elicitation.
    if (!inputs.canElicit) {
      return errorResult("error: " + cannotAsk(name).message());
    }
    return Value::map({{"resultType", "input_required"},
                       {"inputRequests", std::move(ask->inputRequests)},
                       {"requestState", std::move(ask->requestState)}});
  }
  ContentList* r = &std::get<ContentList>(*asked);
  // A handler that returns nullopt gets a single "(no output)" text, while an empty vector yields
  // an empty content array.
  if (!r->has_value()) {
    return Value::map({{"content", contentArray({Text("(no output)")})}});
  }
  return Value::map({{"content", contentArray(**r)}});
}

std::optional<std::string> Server::Dispatch(const Context& ctx,
                                            std::string_view message) const {
  // An empty Exchange means no progress notifications, no header checks and no session.
  return Handle(ctx, message, Exchange{}).bytes;
}

Value Server::serverInfo() const {
  return Value::map({{"name", name_}, {"version", version_}});
}

Value Server::initializeResult(const Value* params) const {
  // Non-object params are treated as absent, which selects the fallback version.
  const Value* p = params != nullptr && params->isObject() ? params : nullptr;
  return Value::map({{"protocolVersion", chooseVersion(p)},
                     {"capabilities", toolsCapability()},
                     {"serverInfo", serverInfo()}});
}

Value Server::callWithProgress(const Context& ctx, const Value* params,
                               const Exchange& exchange, bool modern) const {
  // Progress is wired up only when the transport can notify and the request carries a progress
  // token; otherwise the call runs directly.
  const Value* token = exchange.notify ? progressToken(params) : nullptr;
  if (token == nullptr) return callParsed(ctx, params, modern, exchange.session);
  // Shared ownership keeps the channel alive for as long as the reporting callback, which holds a
  // copy, may run.
  auto channel = std::make_shared<ProgressChannel>(*token, exchange.notify);
  // A cancelled call sends nothing more, progress included.
  Context reporting = ctx.withCancel();
  reporting = reporting.withProgress([channel, reporting](const Progress& p) {
    if (!reporting.done()) channel->report(p);
  });
  Value result = callParsed(reporting, params, modern, exchange.session);
  // The channel is closed once callParsed returns, before the result is written.
  channel->close();
  return result;
}

Outcome Server::Handle(const Context& ctx, std::string_view message,
                       const Exchange& exchange) const {
  auto parsed = json::parse(message);
  // Unparsable text answers with a parse error and no id.
  if (!parsed) {
    return {.bytes = parseErrorResponse(parsed.error().message()),
            .errorCode = kParseError};
  }
  const Value& req = *parsed;
  if (req.isNull()) return {};  // no id: nothing to answer
  // Arrays, including batches, and scalars are refused as parse errors rather than as invalid
  // requests.
  if (!req.isObject()) {
    return {.bytes = parseErrorResponse(cat("cannot read ", json::kindName(req),
                                            " as a JSON-RPC request")),
            .errorCode = kParseError};
  }
  if (auto bad = checkTextMembers(req)) {
    return {.bytes = parseErrorResponse(*bad), .errorCode = kParseError};
  }

  const Value* id = req.find("id");
  // A response (to a request of ours, or a stray one) is never answered.
  if (id == nullptr || id->isNull() || isResponse(req)) return {};

  const std::string method = stringMember(req.find("method"));
  const Value* params = req.find("params");
  const MirrorHeaders* headers = exchange.headers;
  // An absent header struct, or one without a version, counts as not modern.
  const bool modernHeader = headers != nullptr && headers->protocolVersion &&
                            isModernVersion(*headers->protocolVersion);
  // A modern version in the header without _meta is a stateless request
  // with its metadata missing.
  if (isModernRequest(method, params) || modernHeader) {
    return handleModern(ctx, *id, method, params, exchange);
  }
  // On the legacy path, a version header is checked only against kSupportedVersions; a request
  // with no version header passes.
  if (headers != nullptr && headers->protocolVersion &&
      !isSupported(*headers->protocolVersion)) {
    return {.bytes = mustJSON(response(
                id, nullptr, kInvalidRequest,
                cat("unsupported MCP-Protocol-Version ",
                    quote(*headers->protocolVersion)))),
            .errorCode = kInvalidRequest,
            .badVersionHeader = true};
  }
  return handleLegacy(ctx, *id, method, params, exchange);
}

Outcome Server::handleLegacy(const Context& ctx, const Value& id,
                             const std::string& method, const Value* params,
                             const Exchange& exchange) const {
  Value result;
  // The session's flags are atomic because one session is shared by the messages of a connection.
  // They are only ever set from an initialize request.
  if (method == "initialize") {
    result = initializeResult(params);
    if (exchange.session != nullptr) {
      exchange.session->initialized = true;
      exchange.session->elicitation =
          declaresElicitation(params != nullptr ? params->find("capabilities") : nullptr);
    }
  } else if (method == "ping") {
    // A ping gets an empty object as its result.
    result = Value::map({});
  } else if (method == "tools/list") {
    result = listTools();
  } else if (method == "tools/call") {
    result = callWithProgress(ctx, params, exchange);
  } else {
    // Any method not handled above, including a missing method, gets method not found with the
    // request's id.
    return {.bytes = mustJSON(response(&id, nullptr, kMethodNotFound,
                                       "method not found: " + method)),
            .errorCode = kMethodNotFound};
  }
  return {.bytes = mustJSON(response(&id, &result))};
}

Outcome Server::handleModern(const Context& ctx, const Value& id,
                             const std::string& method, const Value* params,
                             const Exchange& exchange) const {
  // Every refusal is marked modern, so the transport can tell which era answered, even on an
  // error.
  auto refuse = [&](int code, std::string_view message,
                    const Value* data = nullptr) {
    return Outcome{.bytes = mustJSON(response(&id, nullptr, code, message, data)),
                 .errorCode = code,
                 .modern = true};
  };
  Result<std::string> version = declaredVersion(params);
  // A missing _meta or capabilities object is rejected here as invalid params, before any method
  // is considered.
  if (!version) return refuse(kInvalidParams, version.error().message());
  if (exchange.headers != nullptr) {
    // Headers are checked before version support. When header and body name the same unknown
    // version, there is no mismatch, and the request fails below as unsupported.
    if (auto why = headerMismatch(*exchange.headers, *version, method, params)) {
      return refuse(kHeaderMismatch, *why);
    }
  }
  if (!isModernVersion(*version)) {
    // For example, a _meta naming 2025-06-18 gets kUnsupportedVersion, with data listing the
    // modern versions and the requested one.
    const Value data = Value::record({{"supported", versionList(kModernVersions)},
                                      {"requested", *version}});
    return refuse(kUnsupportedVersion, "unsupported protocol version", &data);
  }
  Object members;
  // Modern discovery replaces initialize; ping and initialize fall through to method not found in
  // this era.
  if (method == "server/discover") {
    members = {{"supportedVersions", versionList(kModernVersions)},
               {"capabilities", toolsCapability()},
               {"ttlMs", kListTtlMs},
               {"cacheScope", std::string(kListCacheScope)}};
  } else if (method == "tools/list") {
    // The same tool list as the legacy era, plus the caching hints.
    members = listTools().members();
    members.emplace_back("ttlMs", kListTtlMs);
    members.emplace_back("cacheScope", std::string(kListCacheScope));
  } else if (method == "tools/call") {
    // Tool failures arrive here as isError results, so they still pass through modernResult as
    // successes.
    members = callWithProgress(ctx, params, exchange, /*modern=*/true).members();
  } else {
    return refuse(kMethodNotFound, "method not found: " + method);
  }
  const Value result = modernResult(std::move(members), serverInfo());
  return {.bytes = mustJSON(response(&id, &result)), .modern = true};
}

}  // namespace oxel::mcp
