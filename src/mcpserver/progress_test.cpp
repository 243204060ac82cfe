/*
 * Tests where a progress token is found and which reports a channel sends. Through Server::Handle
 * it also checks that a tool's ctx.reportProgress reaches the exchange's notify only for calls
 * carrying a token, and never after the answer or a cancel.
 */
#include "mcpserver/progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mcpserver/server.h"

namespace oxel::mcp {
namespace {

using json::Value;

TEST(Progress, TokenIsAStringOrAnIntegerInMeta) {
  struct Case {
    std::string params;
    std::optional<std::string> token;  // its JSON text
  };
  // Only a string or integer token inside _meta counts; a fraction, true, null, a missing key, a
  // non-object _meta or a token beside _meta all give none.
  const Case cases[] = {
      {R"({"_meta":{"progressToken":"t-1"}})", R"("t-1")"},
      {R"({"_meta":{"progressToken":42}})", "42"},
      {R"({"_meta":{"progressToken":-7}})", "-7"},
      {R"({"_meta":{"progressToken":1.5}})", std::nullopt},
      {R"({"_meta":{"progressToken":true}})", std::nullopt},
      {R"({"_meta":{"progressToken":null}})", std::nullopt},
      {R"({"_meta":{}})", std::nullopt},
      {R"({"_meta":5})", std::nullopt},
      {R"({"progressToken":"t"})", std::nullopt},
  };
  for (const auto& c : cases) {
    const Value p = *json::parse(c.params);
    const Value* t = progressToken(&p);
    // Compared as written JSON, so a string token is matched together with its quotes.
    EXPECT_EQ(t ? std::optional(json::write(*t)) : std::nullopt, c.token)
        << c.params;
  }
  EXPECT_EQ(progressToken(nullptr), nullptr);
}

TEST(Progress, ChannelSendsOnlyAdvancingReportsUntilClosed) {
  std::vector<std::string> sent;
  ProgressChannel ch(Value("tok"),
                     [&](std::string_view n) { sent.emplace_back(n); });
  // Trace: 0.5 is sent with its total and message. The second 0.5 and then 0.25 do not advance,
  // and infinity is not finite. 1 is sent, and 2 comes after close, so exactly two notifications
  // result.
  ch.report({.done = 0.5, .total = 2, .message = "half a second"});
  ch.report({.done = 0.5});  // no advance
  ch.report({.done = 0.25});
  ch.report({.done = std::numeric_limits<double>::infinity()});
  ch.report({.done = 1});
  ch.close();
  ch.report({.done = 2});
  EXPECT_EQ(sent, (std::vector<std::string>{
                      R"({"jsonrpc":"2.0","method":"notifications/progress","params":)"
                      R"({"progressToken":"tok","progress":0.5,"total":2,"message":"half a second"}})",
                      R"({"jsonrpc":"2.0","method":"notifications/progress","params":)"
                      R"({"progressToken":"tok","progress":1}})"}));
}

class ProgressCall : public testing::Test {
 protected:
  ProgressCall() : server("s", "1") {
    server.Add({.name = "steps",
                .handler = [this](const Context& ctx, std::string_view)
                    -> ToolResult {
                  ctx.reportProgress({.done = 1, .total = 2});
                  ctx.reportProgress({.done = 2, .total = 2});
                  // Copying the context lets the test report again after Handle has returned.
                  kept = ctx;  // reports after the answer must go nowhere
                  return std::vector<Content>{Text("ok")};
                }});
  }
  std::optional<std::string> call(std::string_view params) {
    const std::string msg =
        R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":)" +
        std::string(params) + "}";
    // Notifications the server sends for this call are collected in sent.
    Exchange ex{.notify = [this](std::string_view n) { sent.emplace_back(n); }};
    return server.Handle(Context::background(), msg, ex).bytes;
  }
  Server server;
  std::vector<std::string> sent;
  std::optional<Context> kept;
};

TEST_F(ProgressCall, ReportsReachTheClientOnlyWithAToken) {
  call(R"({"name":"steps","_meta":{"progressToken":5}})");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(sent[0].find(R"("progressToken":5,"progress":1,"total":2)"),
            std::string::npos);
  // A report through the kept context after the answer adds nothing, so the channel was closed
  // before Handle returned.
  kept->reportProgress({.done = 3});
  EXPECT_EQ(sent.size(), 2u);

  sent.clear();
  // Without a token the call still answers, but no notification is sent.
  EXPECT_TRUE(call(R"({"name":"steps"})"));
  EXPECT_TRUE(sent.empty());
}

TEST_F(ProgressCall, TheStatelessEraReportsToo) {
  // Extra namespaced keys in _meta beside the token do not stop the two reports.
  call(R"({"name":"steps","_meta":{"progressToken":"p",)"
       R"("io.modelcontextprotocol/protocolVersion":"2026-07-28",)"
       R"("io.modelcontextprotocol/clientCapabilities":{}}})");
  EXPECT_EQ(sent.size(), 2u);
}

TEST_F(ProgressCall, ACancelledCallReportsNothingMore) {
  Context parent = Context::background().withCancel();
  server.Add({.name = "cancelled",
              .handler = [&](const Context& ctx, std::string_view) -> ToolResult {
                ctx.reportProgress({.done = 1});
                // Cancelling the parent between the two reports lets only the first one through.
                parent.cancel();
                ctx.reportProgress({.done = 2});
                return fail("cancelled");
              }});
  Exchange ex{.notify = [this](std::string_view n) { sent.emplace_back(n); }};
  server.Handle(parent,
                R"({"id":1,"method":"tools/call","params":{"name":"cancelled",)"
                R"("_meta":{"progressToken":1}}})",
                ex);
  EXPECT_EQ(sent.size(), 1u);
}

}  // namespace
}  // namespace oxel::mcp
