#include "mcpserver/client_requests.h"

#include "base/format.h"

namespace oxel::mcp {

using json::Value;

namespace {

constexpr std::string_view kUnknownMethodText = "-32601";

// Our ids are strings of our own ("oxel-" and a number), so that a client
// that numbers its requests cannot confuse the two directions in a log.
std::string idText(long n) { return cat("oxel-", n); }

Error clientError(const Value& error) {
  const Value* code = error.isObject() ? error.find("code") : nullptr;
  const Value* message = error.isObject() ? error.find("message") : nullptr;
  const std::string text =
      message != nullptr && message->isString() ? message->asString() : "no message";
  const bool unknown = code != nullptr && code->isNumber() && code->numberText() == kUnknownMethodText;
  return Error(cat("the client answered an error: ", text),
               unknown ? ErrorKind::kUnsupported : ErrorKind::kOther);
}

}  // namespace

bool isResponse(const Value& msg) {
  if (!msg.isObject() || msg.find("method") != nullptr) return false;
  const Value* id = msg.find("id");
  return id != nullptr && !id->isNull() &&
         (msg.find("result") != nullptr || msg.find("error") != nullptr);
}

Result<Value> ClientRequests::send(const Context& ctx, std::string_view method,
                                   const Value& params, std::chrono::milliseconds limit,
                                   const Write& write) {
  Value id;
  std::string key;
  {
    std::lock_guard lock(mu_);
    if (closed_) return fail("the client can no longer answer (its input ended)");
    id = Value(idText(next_++));
    key = json::write(id);
    pending_.emplace(key, std::nullopt);
  }
  write(json::write(Value::record(
      {{"jsonrpc", "2.0"}, {"id", id}, {"method", std::string(method)}, {"params", params}})));

  auto until = Clock::now() + limit;
  if (auto d = ctx.deadline(); d && *d < until) until = *d;
  // The call's cancellation wakes the wait through a callback of our own:
  // with condition_variable_any's stop_token wait, the test of a given-up
  // request never returned in the MinGW build under Wine.
  const std::stop_token stop = ctx.stopToken();
  std::stop_callback wake(stop, [this] {
    std::lock_guard lock(mu_);
    changed_.notify_all();
  });
  std::unique_lock lock(mu_);
  changed_.wait_until(lock, until, [&] {
    return closed_ || pending_.at(key).has_value() || stop.stop_requested();
  });
  std::optional<Value> response = std::move(pending_.at(key));
  pending_.erase(key);
  const bool closed = closed_;
  lock.unlock();
  if (!response) {
    if (closed) return fail("the client can no longer answer (its input ended)");
    // Given up on: the client may close what it shows the user.
    write(json::write(Value::record(
        {{"jsonrpc", "2.0"},
         {"method", "notifications/cancelled"},
         {"params", Value::record({{"requestId", id}, {"reason", "the call no longer waits"}})}})));
    if (auto e = ctx.err()) return fail(*e);
    return fail(Error(cat("the client did not answer ", method, " in time"),
                      ErrorKind::kDeadlineExceeded));
  }
  if (const Value* error = response->find("error")) return fail(clientError(*error));
  return *response->find("result");
}

bool ClientRequests::deliver(const Value& response) {
  const Value* id = response.find("id");
  if (id == nullptr) return false;
  std::lock_guard lock(mu_);
  auto it = pending_.find(json::write(*id));
  if (it == pending_.end() || it->second) return false;
  it->second = response;
  changed_.notify_all();
  return true;
}

bool ClientRequests::waiting() const {
  std::lock_guard lock(mu_);
  return !pending_.empty();
}

void ClientRequests::close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  changed_.notify_all();
}

}  // namespace oxel::mcp
