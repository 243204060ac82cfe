/*
 * Tests Confirmer through decide alone. It covers the first round's input request and its
 * question, a client that cannot be asked, and the retry rules that let only a timely yes for the
 * same call and key go on. It also covers the initialize era, where a scripted ask function
 * answers at once. A clock the test moves by hand drives expiry to the second.
 */
#include "computer/confirm.h"

#include <gtest/gtest.h>

#include "base/format.h"

namespace oxel::computer {
namespace {

using namespace std::chrono;
using json::Value;

const Error kCannotAsk("cannot ask", ErrorKind::kRefused);
const AppInfo kMail{.pid = 9, .name = "thunderbird"};
constexpr std::string_view kArgs = R"({"text":"send it"})";

struct Clocked {
  system_clock::time_point now = system_clock::time_point(seconds(1797450601));
  Confirmer with(std::string key = "k1") {
    // The lambda captures the Clocked, so a Confirmer reads the current now at every call. Moving
    // now changes what an existing Confirmer sees, and the Clocked must outlive it.
    return Confirmer(std::move(key), [this] { return now; });
  }
};

// What the first round asks, and its state.
mcp::InputRequired asked(const Confirmer& c, std::string_view args = kArgs) {
  // canElicit with no responses and no ask function makes decide return the input request rather
  // than go on.
  mcp::CallInputs in{.canElicit = true};
  auto r = c.decide(Context::background(), "computer_type", args, &kMail, in, kCannotAsk);
  EXPECT_TRUE(r && *r) << (r ? "went on" : r.error().message());
  return r && *r ? **r : mcp::InputRequired{};
}

Result<std::optional<mcp::InputRequired>> retried(const Confirmer& c, const std::string& state,
                                                  std::string_view action,
                                                  std::string_view args = kArgs) {
  // The answer sits under "confirm", the key decide looks for, and travels with the first round's
  // state.
  const Value answers = Value::map({{"confirm", Value::map({{"action", action}})}});
  mcp::CallInputs in{.canElicit = true, .responses = &answers, .requestState = state};
  return c.decide(Context::background(), "computer_type", args, &kMail, in, kCannotAsk);
}

TEST(Confirmer, AsksThroughAnElicitationThatShowsTheCall) {
  Clocked clock;
  const mcp::InputRequired ask = asked(clock.with());
  const Value* request = ask.inputRequests.find("confirm");
  ASSERT_NE(request, nullptr) << json::write(ask.inputRequests);
  EXPECT_EQ(request->find("method")->asString(), "elicitation/create");
  EXPECT_EQ(request->find("params")->find("message")->asString(),
            "是否允许代理执行 computer_type（应用 \"thunderbird\"）：文本 \"send it\"（共 7 字符）？");
  EXPECT_EQ(json::write(*request->find("params")->find("requestedSchema")),
            R"({"type":"object","properties":{}})");
  // The state begins with the clock's seconds and a dot, followed by the MAC.
  EXPECT_TRUE(ask.requestState.starts_with("1797450601.")) << ask.requestState;
}

TEST(Confirmer, AClientThatCannotBeAskedIsRefused) {
  Clocked clock;
  // Empty CallInputs have no ask function and no elicitation, so the given cannotAsk error comes
  // back unchanged.
  auto r = clock.with().decide(Context::background(), "computer_type", kArgs, &kMail, mcp::CallInputs{}, kCannotAsk);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "cannot ask");
}

TEST(Confirmer, OnlyAYesForThisVeryCallInTimeGoesOn) {
  Clocked clock;
  const Confirmer c = clock.with();
  const std::string state = asked(c).requestState;
  auto yes = retried(c, state, "accept");
  ASSERT_TRUE(yes) << yes.error().message();
  EXPECT_FALSE(*yes) << "a yes goes on";

  // Every case below must be refused with kRefused; its says text shows which branch refused it.
  struct Case {
    const char* name;
    std::string state;
    std::string_view action, args;
    seconds later;
    const char* says;
  } cases[] = {
      {"declined", state, "decline", kArgs, seconds(0), "用户拒绝了该操作"},
      {"cancelled", state, "cancel", kArgs, seconds(0), "已取消"},
      {"no action", state, "", kArgs, seconds(0), "已取消"},
      {"other arguments", state, "accept", R"({"text":"rm -rf ~"})", seconds(0), "不属于本次调用"},
      {"too late", state, "accept", kArgs, minutes(10) + seconds(1), "已过期"},
      {"made up", "1797450601." + std::string(64, '0'), "accept", kArgs, seconds(0), "不属于"},
      {"from the future", "1797459999.", "accept", kArgs, seconds(0), "不属于"},
      {"no state", "", "accept", kArgs, seconds(0), "不属于"},
      {"another process's key", asked(clock.with("k2")).requestState, "accept", kArgs, seconds(0),
       "不属于"},
  };
  // Each case resets the clock from the base time, so the too-late case's 601 seconds do not carry
  // over. The made-up state has the right time but a MAC the key never made, the future one has a
  // time after now, and the other-key one is a valid state from a second Confirmer.
  for (const Case& k : cases) {
    clock.now = system_clock::time_point(seconds(1797450601)) + k.later;
    auto r = retried(c, k.state, k.action, k.args);
    ASSERT_FALSE(r) << k.name;
    EXPECT_TRUE(r.error().is(ErrorKind::kRefused)) << k.name;
    EXPECT_NE(r.error().message().find(k.says), std::string::npos) << k.name << ": " << r.error().message();
  }
}

// The initialize era: the client is asked at once, and its answer decides.
TEST(Confirmer, AnInitializeEraClientIsAskedWhileTheCallWaits) {
  struct Case {
    const char* name;
    Result<Value> answer;
    bool cancelCall;
    const char* says;  // empty: the call goes on
    ErrorKind kind;
  } cases[] = {
      {"yes", Value::map({{"action", "accept"}, {"content", Value::map({})}}), false, "",
       ErrorKind::kOther},
      {"no", Value::map({{"action", "decline"}}), false, "用户拒绝了该操作", ErrorKind::kRefused},
      {"closed", Value::map({{"action", "cancel"}}), false, "已取消", ErrorKind::kRefused},
      {"not an answer", Value("yes"), false, "已取消", ErrorKind::kRefused},
      {"cannot elicit after all", fail(Error("no such method", ErrorKind::kUnsupported)), false,
       "cannot ask", ErrorKind::kRefused},
      {"no answer in time",
       fail(Error("did not answer", ErrorKind::kDeadlineExceeded)), false,
       "未得到用户确认（did not answer）", ErrorKind::kRefused},
      {"the call was cancelled meanwhile", fail(cancelledError()), true, "cancel",
       ErrorKind::kCancelled},
  };
  for (const Case& k : cases) {
    Clocked clock;
    // The context is cancellable, so a case can cancel the call from inside ask.
    const Context ctx = Context::background().withCancel();
    std::string method;
    Value sent;
    // The ask function records the method and params sent, may cancel the call, and then returns
    // the case's answer.
    mcp::CallInputs in{.ask = [&](const Context&, std::string_view m, const Value& params) {
      method = m;
      sent = params;
      // Cancelling here makes the context's error win over the answer's own error.
      if (k.cancelCall) ctx.cancel();
      return k.answer;
    }};
    auto r = clock.with().decide(ctx, "computer_type", kArgs, &kMail, in, kCannotAsk);
    EXPECT_EQ(method, "elicitation/create") << k.name;
    // Unlike the multi round-trip request, the params sent at once carry no mode, only the message
    // and the empty schema.
    EXPECT_EQ(json::write(sent),
              R"({"message":"是否允许代理执行 computer_type（应用 \"thunderbird\"）：文本 \"send it\"（共 7 字符）？",)"
              R"("requestedSchema":{"type":"object","properties":{}}})")
        << k.name;
    // An empty says marks the one case that goes on; its kind is not checked.
    if (*k.says == '\0') {
      ASSERT_TRUE(r) << k.name << ": " << r.error().message();
      EXPECT_FALSE(*r) << k.name << ": nothing more to ask";
      continue;
    }
    ASSERT_FALSE(r) << k.name;
    EXPECT_TRUE(r.error().is(k.kind)) << k.name << ": " << r.error().message();
    EXPECT_NE(r.error().message().find(k.says), std::string::npos)
        << k.name << ": " << r.error().message();
  }
}

TEST(Confirmer, TheQuestionShortensLongTexts) {
  const std::string text(300, 'x');
  // The 300 single-byte characters are all counted, while truncation keeps the question under 200
  // bytes.
  const std::string q = Confirmer::question("computer_set_value", cat(R"({"value":")", text, R"("})"),
                                            nullptr);
  EXPECT_NE(q.find("（共 300 字符）"), std::string::npos) << q;
  EXPECT_LT(q.size(), 200u) << q;
  // A tool with no free-text argument and no app gets the bare question.
  EXPECT_EQ(Confirmer::question("computer_key", R"({"key":"enter"})", nullptr),
            "是否允许代理执行 computer_key？");
}

}  // namespace
}  // namespace oxel::computer
