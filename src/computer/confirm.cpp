/*
 * Decides whether an acting call may go on, once the user has been asked. When an ask callback is
 * given, decide sends elicitation/create at once and reads the answer (askNow). Otherwise it
 * answers the first call with an input request whose state comes from stateFor, and on the retry
 * it checks that state with validState before reading the answer. Both paths end in answered, and
 * the key and clock given at construction are all the state kept.
 */
#include "computer/confirm.h"

#include <charconv>

#include "base/format.h"
#include "base/sha256.h"
#include "computer/policy.h"
#include "computer/state.h"

namespace oxel::computer {
namespace {

using json::Value;

constexpr std::string_view kKey = "confirm";

int64_t epochSeconds(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// A form without fields: the user only says yes or no.
Value emptyForm() {
  return Value::record({{"type", "object"}, {"properties", Value::map({})}});
}

// The text a call would type or write, if it has one.
std::optional<std::string> typedText(std::string_view tool, std::string_view args) {
  const std::string_view key = freeTextArgument(tool);
  // Tools without a free-text argument skip parsing. Arguments that fail to parse, lack the key or
  // hold a non-string give no text.
  auto v = key.empty() ? Result<Value>(Value()) : json::parse(args);
  const Value* t = v ? v->find(key) : nullptr;
  if (t == nullptr || !t->isString()) return std::nullopt;
  return t->asString();
}

}  // namespace

Confirmer::Confirmer(std::string key, Now now) : key_(std::move(key)), now_(std::move(now)) {}

std::string Confirmer::question(std::string_view tool, std::string_view args, const AppInfo* app) {
  std::string q = cat("是否允许代理执行 ", tool);
  if (app != nullptr && !app->name.empty()) q += cat("（应用 ", quote(app->name), "）");
  if (auto text = typedText(tool, args)) {
    // Shows at most the first 80 characters but counts all of them: a 300-character value still
    // reports 300.
    q += cat("：文本 ", quote(trunc(*text, 80)), "（共 ", runeCount(*text), " 字符）");
  }
  return q + "？";
}

std::string Confirmer::stateFor(int64_t seconds, std::string_view tool,
                                std::string_view args) const {
  // The state is "SECONDS.HEX". The MAC covers the time, the tool and the arguments, joined by
  // newlines, so changing any of them, or the time before the dot, makes the recomputed state
  // differ.
  return cat(seconds, ".", hmacSha256Hex(key_, cat(seconds, "\n", tool, "\n", args)));
}

bool Confirmer::validState(std::string_view state, std::string_view tool,
                           std::string_view args) const {
  const size_t dot = state.find('.');
  int64_t seconds = 0;
  // The part before the dot must be a whole number; a state with no dot at all, such as an empty
  // one, is refused here.
  if (dot == std::string_view::npos ||
      std::from_chars(state.data(), state.data() + dot, seconds).ptr != state.data() + dot) {
    return false;
  }
  const int64_t now = epochSeconds(now_());
  const int64_t limit = std::chrono::seconds(kValidFor).count();
  // States from the future are refused. One exactly 600 seconds old still counts; one 601 seconds
  // old does not.
  if (seconds > now || now - seconds > limit) return false;
  return state == stateFor(seconds, tool, args);
}

// What the user's answer (an elicitation's result) allows.
Result<std::optional<mcp::InputRequired>> Confirmer::answered(const Value& answer) {
  const Value* action = answer.isObject() ? answer.find("action") : nullptr;
  const std::string said = action != nullptr && action->isString() ? action->asString() : "";
  // An empty optional means go on, and only the exact action "accept" gives it.
  if (said == "accept") return std::optional<mcp::InputRequired>();
  if (said == "decline") return fail(policyRefusal("用户拒绝了该操作，未执行"));
  // Cancel, a missing or non-string action, and an answer that is no object all read as cancelled.
  return fail(policyRefusal("用户未确认（已取消），未执行"));
}

Result<std::optional<mcp::InputRequired>> Confirmer::askNow(const Context& ctx,
                                                            const std::string& question,
                                                            const mcp::CallInputs& inputs,
                                                            const Error& cannotAsk) const {
  const Value params = Value::record(
      {{"message", question}, {"requestedSchema", emptyForm()}});
  Result<Value> answer = inputs.ask(ctx, "elicitation/create", params);
  if (answer) return answered(*answer);
  // A call cancelled or ended while it waits fails with the context's error, not with a refusal.
  if (auto e = ctx.err()) return fail(*e);
  // A client that declared elicitation and then cannot do it is one that
  // cannot ask.
  if (answer.error().is(ErrorKind::kUnsupported)) return fail(cannotAsk);
  return fail(policyRefusal(cat("未得到用户确认（", answer.error().message(), "），未执行")));
}

Result<std::optional<mcp::InputRequired>> Confirmer::decide(const Context& ctx,
                                                            std::string_view tool,
                                                            std::string_view args,
                                                            const AppInfo* app,
                                                            const mcp::CallInputs& inputs,
                                                            const Error& cannotAsk) const {
  const Value* answer = inputs.responses != nullptr ? inputs.responses->find(kKey) : nullptr;
  // An answer carried by a retry takes precedence over asking again.
  if (answer == nullptr && inputs.ask) return askNow(ctx, question(tool, args, app), inputs, cannotAsk);
  if (answer == nullptr) {
    if (!inputs.canElicit) return fail(cannotAsk);
    const Value params = Value::record(
        {{"mode", "form"},
         {"message", question(tool, args, app)},
         {"requestedSchema", emptyForm()}});
    return std::optional<mcp::InputRequired>(mcp::InputRequired{
        .inputRequests = Value::map(
            {{std::string(kKey), Value::record({{"method", "elicitation/create"}, {"params", params}})}}),
        .requestState = stateFor(epochSeconds(now_()), tool, args)});
  }
  // The state is checked before the answer, so a yes given for another call, or given too late,
  // never reaches answered.
  if (!validState(inputs.requestState, tool, args)) {
    return fail(policyRefusal("确认不属于本次调用或已过期（超过 10 分钟），未执行；请重新发起该调用"));
  }
  return answered(*answer);
}

}  // namespace oxel::computer
