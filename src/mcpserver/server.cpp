#include "mcpserver/server.h"

#include <exception>

#include "base/format.h"

namespace oxel::mcp {

using json::Object;
using json::Value;

const std::vector<std::string> kSupportedVersions = {
    "2024-11-05", "2025-03-26", "2025-06-18"};

namespace {

constexpr int kParseError = -32700;
constexpr int kMethodNotFound = -32601;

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

Value errorResult(std::string text) {
  return Value::map({{"content", contentArray({Text(std::move(text))})},
                     {"isError", true}});
}

// The response record; an empty id or an absent result/error is left out.
Value response(const Value* id, const Value* result, int code = 0,
               std::string_view message = {}) {
  Object m{{"jsonrpc", "2.0"}};
  if (id != nullptr) m.emplace_back("id", *id);
  if (result != nullptr) m.emplace_back("result", *result);
  if (code != 0) {
    m.emplace_back("error", Value::record({{"code", code},
                                           {"message", std::string(message)}}));
  }
  return Value::record(std::move(m));
}

std::string parseErrorResponse(std::string_view why) {
  return mustJSON(response(nullptr, nullptr, kParseError,
                           cat("parse error: ", why)));
}

// The members of a request that must be strings (or null) when present.
std::optional<std::string> checkTextMembers(const Value& req) {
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
  return v != nullptr && v->isString() ? v->asString() : std::string();
}

std::string chooseVersion(const Value* params) {
  const Value* pv = params != nullptr ? params->find("protocolVersion")
                                      : nullptr;
  const std::string asked = stringMember(pv);
  for (const auto& v : kSupportedVersions) {
    if (v == asked) return asked;
  }
  return std::string(kFallbackVersion);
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

std::string base64(std::string_view bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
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

std::string mustJSON(const Value& v) {
  try {
    return json::write(v);
  } catch (const std::exception&) {
    return std::string(kFallbackResponse);
  }
}

class Server::CallMark {
 public:
  explicit CallMark(const Server& s) : s_(s) {
    std::lock_guard lock(s_.callsMu_);
    ++s_.calls_;
  }
  ~CallMark() {
    std::lock_guard lock(s_.callsMu_);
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
  return idle_.wait_until(lock, deadline, [this] { return calls_ == 0; });
}

Server::Server(std::string name, std::string version)
    : name_(std::move(name)), version_(std::move(version)) {}

void Server::Add(Tool tool) {
  if (!tool.schema) tool.schema = Value::map({{"type", "object"}});
  std::lock_guard lock(mu_);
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
      d.emplace_back("inputSchema", *tool.schema);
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
  std::string why;
  try {
    return tool.handler(ctx, args);
  } catch (const std::exception& e) {
    why = e.what();
  } catch (...) {
    why = "unknown exception";
  }
  return fail(cat("tool ", quote(tool.name), " panicked: ", why));
}

Value Server::callTool(const Context& ctx, std::string_view params) const {
  if (params.empty()) return callParsed(ctx, nullptr);
  auto parsed = json::parse(params);
  if (!parsed) return errorResult("invalid params: " + parsed.error().message());
  return callParsed(ctx, &*parsed);
}

Value Server::callParsed(const Context& ctx, const Value* params) const {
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
  const std::string args = argsV != nullptr ? json::write(*argsV) : "{}";

  std::optional<Tool> tool;
  {
    std::lock_guard lock(mu_);
    if (auto it = tools_.find(name); it != tools_.end()) tool = it->second;
  }
  if (!tool) {
    return errorResult(cat("unknown tool ", quote(name), " (available: ",
                           formatList(Names()), ")"));
  }
  ToolResult r = [&] {
    CallMark mark(*this);
    return runTool(ctx, *tool, args);
  }();
  if (!r) return errorResult("error: " + r.error().message());
  if (!r->has_value()) {
    return Value::map({{"content", contentArray({Text("(no output)")})}});
  }
  return Value::map({{"content", contentArray(**r)}});
}

std::optional<std::string> Server::Dispatch(const Context& ctx,
                                            std::string_view message) const {
  auto parsed = json::parse(message);
  if (!parsed) return parseErrorResponse(parsed.error().message());
  const Value& req = *parsed;
  if (req.isNull()) return std::nullopt;  // no id: nothing to answer
  if (!req.isObject()) {
    return parseErrorResponse(
        cat("cannot read ", json::kindName(req), " as a JSON-RPC request"));
  }
  if (auto bad = checkTextMembers(req)) return parseErrorResponse(*bad);

  const Value* id = req.find("id");
  if (id == nullptr || id->isNull()) return std::nullopt;

  const std::string method = stringMember(req.find("method"));
  const Value* params = req.find("params");
  Value result;
  if (method == "initialize") {
    const Value* p = params != nullptr && params->isObject() ? params : nullptr;
    result = Value::map(
        {{"protocolVersion", chooseVersion(p)},
         {"capabilities",
          Value::map({{"tools", Value::map({{"listChanged", false}})}})},
         {"serverInfo", Value::map({{"name", name_}, {"version", version_}})}});
  } else if (method == "ping") {
    result = Value::map({});
  } else if (method == "tools/list") {
    result = listTools();
  } else if (method == "tools/call") {
    result = callParsed(ctx, params);
  } else {
    return mustJSON(response(id, nullptr, kMethodNotFound,
                             "method not found: " + method));
  }
  return mustJSON(response(id, &result));
}

}  // namespace oxel::mcp
