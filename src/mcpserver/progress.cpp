/*
 * Reads a request's progress token and builds notifications/progress text. A ProgressChannel
 * passes a report to its Notify only if it is finite and larger than the last one sent. It does
 * this under one mutex that close() also takes.
 */
#include "mcpserver/progress.h"

#include <charconv>
#include <cmath>

namespace oxel::mcp {

using json::Value;

namespace {

// The shortest text that reads back as the same double.
Value numberValue(double d) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, d);
  // For example 0.5 gives "0.5" and 2.0 gives "2", as the channel test expects.
  return Value::number(std::string(buf, r.ptr));
}

bool isInteger(const Value& v) {
  if (!v.isNumber()) return false;
  const std::string& t = v.numberText();
  // Decided from the text alone: "42" and "-7" pass, while "1.5" and also "1e2" fail.
  return t.find_first_of(".eE") == std::string::npos;
}

}  // namespace

const Value* progressToken(const Value* params) {
  if (params == nullptr || !params->isObject()) return nullptr;
  const Value* meta = params->find("_meta");
  if (meta == nullptr || !meta->isObject()) return nullptr;
  const Value* token = meta->find("progressToken");
  if (token == nullptr || !(token->isString() || isInteger(*token))) {
    return nullptr;
  }
  return token;
}

std::string progressNotification(const Value& token, const Progress& p) {
  json::Object params{{"progressToken", token},
                      {"progress", numberValue(p.done)}};
  if (p.total) params.emplace_back("total", numberValue(*p.total));
  if (!p.message.empty()) params.emplace_back("message", p.message);
  return json::write(Value::record(
      {{"jsonrpc", "2.0"},
       {"method", "notifications/progress"},
       {"params", Value::record(std::move(params))}}));
}

ProgressChannel::ProgressChannel(Value token, Notify notify)
    : token_(std::move(token)), notify_(std::move(notify)) {}

void ProgressChannel::report(const Progress& p) {
  // NaN and infinity have no JSON number form, so such reports are dropped before locking.
  if (!std::isfinite(p.done) || (p.total && !std::isfinite(*p.total))) return;
  std::lock_guard lock(mu_);
  // Before the first report last_ is empty, so any finite done passes; after 0.5 has been sent,
  // both 0.5 and 0.25 are dropped.
  if (!open_ || (last_ && p.done <= *last_)) return;
  last_ = p.done;
  // Sent under the lock: close() returns only once no report is on its way.
  notify_(progressNotification(token_, p));
}

void ProgressChannel::close() {
  std::lock_guard lock(mu_);
  open_ = false;
}

}  // namespace oxel::mcp
