// The stateless era beside the initialize era in one engine.
#include <gtest/gtest.h>

#include "mcpserver/server.h"

namespace oxel::mcp {
namespace {

using json::Value;

// A minimal valid modern _meta: a modern version and an empty capabilities object, which declares
// no elicitation.
constexpr std::string_view kMeta =
    R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28",)"
    R"("io.modelcontextprotocol/clientCapabilities":{}})";
// The _meta that modernResult adds to each modern success, matching the fixture's server name and
// version.
constexpr std::string_view kInfo =
    R"("_meta":{"io.modelcontextprotocol/serverInfo":{"name":"srv","version":"2.0"}})";

// Builds a request with id 4 whose params object wraps the given member text; for example,
// request("ping", "") gives params {}.
std::string request(std::string_view method, std::string_view params) {
  return std::string(R"({"jsonrpc":"2.0","id":4,"method":")") +
         std::string(method) + R"(","params":{)" + std::string(params) + "}}";
}

class ModernFixture : public testing::Test {
 protected:
  // echo returns its arguments text as one text item, so the tests can see how callParsed writes
  // the arguments back.
  ModernFixture() : server("srv", "2.0") {
    server.Add({.name = "echo",
                .description = "echo",
                .handler = [](const Context&, std::string_view args)
                    -> ToolResult { return std::vector<Content>{Text(std::string(args))}; }});
  }
  Outcome handle(std::string_view msg, const MirrorHeaders* headers = nullptr) {
    // Lends only headers: there is no notify and no session, so no progress is sent and legacy
    // calls cannot ask.
    return server.Handle(Context::background(), msg,
                         Exchange{.headers = headers});
  }
  Server server;
};

// A tool that asks before it answers: the client's answer, brought back
// with the state, decides; the engine only carries both ways.
TEST(AskingTool, InputRequiredGoesOutAndTheAnswersComeBack) {
  Server server("srv", "2.0");
  server.Add({.name = "ask",
              .asking = [](const Context&, std::string_view, const CallInputs& in) -> AskingResult {
                // The first round has no responses: the tool asks when the client can elicit and
                // fails otherwise.
                if (in.responses == nullptr) {
                  if (!in.canElicit) return std::unexpected(Error("cannot ask"));
                  return InputRequired{
                      .inputRequests = Value::map({{"q", Value::map({{"method", "elicitation/create"}})}}),
                      .requestState = "s1"};
                }
                // The retry echoes the responses and the state, which shows that both came back
                // unchanged through the engine.
                return ContentList(std::vector<Content>{
                    Text(json::write(*in.responses) + " " + in.requestState)});
              }});
  auto handle = [&](std::string_view msg) {
    return *server.Handle(Context::background(), msg, Exchange{}).bytes;
  };
  const std::string asking =
      R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28",)"
      R"("io.modelcontextprotocol/clientCapabilities":{"elicitation":{}}})";
  const std::string info(kInfo);
  // First round: the engine forwards inputRequests and requestState with resultType
  // input_required, alongside the server-info _meta.
  EXPECT_EQ(handle(request("tools/call", R"("name":"ask",)" + asking)),
            R"({"jsonrpc":"2.0","id":4,"result":{)" + info +
                R"(,"inputRequests":{"q":{"method":"elicitation/create"}},"requestState":"s1",)"
                R"("resultType":"input_required"}})");
  // Second round: the retry carries inputResponses and the state, and modernResult marks the
  // content result complete.
  EXPECT_EQ(handle(request("tools/call", R"("name":"ask","inputResponses":{"q":{"action":"accept"}},)"
                                         R"("requestState":"s1",)" + asking)),
            R"({"jsonrpc":"2.0","id":4,"result":{)" + info +
                R"(,"content":[{"type":"text","text":"{\"q\":{\"action\":\"accept\"}} s1"}],)"
                R"("resultType":"complete"}})");
  // Without elicitation declared, or in the initialize era, nothing is asked.
  EXPECT_NE(handle(request("tools/call", R"("name":"ask",)" + std::string(kMeta))).find("cannot ask"),
            std::string::npos);
  // Legacy era: there is no _meta and no session, so canElicit is false and the tool's own "cannot
  // ask" error comes back inside an isError result.
  EXPECT_NE(handle(R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"ask"}})")
                .find("cannot ask"),
            std::string::npos);
}

struct ModernCase {
  std::string name, in, want;
  // The expected errorCode, which is 0 for a success, including a tool error reported in the
  // result.
  int code;
};

TEST_F(ModernFixture, AnswersExactly) {
  const std::string m(kMeta), info(kInfo);
  const ModernCase cases[] = {
      {"discover", request("server/discover", m),
       R"({"jsonrpc":"2.0","id":4,"result":{)" + info +
           R"(,"cacheScope":"public","capabilities":{"tools":{"listChanged":false}},)"
           R"("resultType":"complete","supportedVersions":["2026-07-28"],"ttlMs":300000}})",
       0},
      {"tools_list", request("tools/list", m),
       R"({"jsonrpc":"2.0","id":4,"result":{)" + info +
           R"(,"cacheScope":"public","resultType":"complete","tools":[{"name":"echo",)"
           R"("description":"echo","inputSchema":{"type":"object"}}],"ttlMs":300000}})",
       0},
      {"tools_call", request("tools/call", R"("name":"echo","arguments":{"a":1},)" + m),
       R"({"jsonrpc":"2.0","id":4,"result":{)" + info +
           R"(,"content":[{"type":"text","text":"{\"a\":1}"}],"resultType":"complete"}})",
       0},
      {"unknown_tool_is_a_tool_error",
       request("tools/call", R"("name":"nope",)" + m),
       R"({"jsonrpc":"2.0","id":4,"result":{)" + info +
           R"J(,"content":[{"type":"text","text":"unknown tool \"nope\" (available: [echo])"}],)J"
           R"("isError":true,"resultType":"complete"}})",
       0},
      {"unsupported_version",
       request("tools/list",
               R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2025-06-18",)"
               R"("io.modelcontextprotocol/clientCapabilities":{}})"),
       R"({"jsonrpc":"2.0","id":4,"error":{"code":-32022,"message":"unsupported protocol version",)"
       R"("data":{"supported":["2026-07-28"],"requested":"2025-06-18"}}})",
       -32022},
      {"missing_capabilities",
       request("tools/list", R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28"})"),
       R"({"jsonrpc":"2.0","id":4,"error":{"code":-32602,"message":"invalid params: _meta lacks )"
       R"(the object \"io.modelcontextprotocol/clientCapabilities\""}})",
       -32602},
      {"discover_without_meta", R"({"jsonrpc":"2.0","id":4,"method":"server/discover"})",
       R"({"jsonrpc":"2.0","id":4,"error":{"code":-32602,"message":"invalid params: missing _meta"}})",
       -32602},
      {"ping_is_gone", request("ping", m),
       R"({"jsonrpc":"2.0","id":4,"error":{"code":-32601,"message":"method not found: ping"}})",
       -32601},
      {"initialize_is_gone", request("initialize", m),
       R"({"jsonrpc":"2.0","id":4,"error":{"code":-32601,"message":"method not found: initialize"}})",
       -32601},
  };
  // Every case carries _meta or is routed to the modern handler, so even refusals must be flagged
  // modern.
  for (const auto& c : cases) {
    Outcome got = handle(c.in);
    EXPECT_EQ(got.bytes, c.want) << c.name;
    EXPECT_EQ(got.errorCode, c.code) << c.name;
    EXPECT_TRUE(got.modern) << c.name;
  }
}

TEST_F(ModernFixture, NotificationsOfEitherEraGetNoAnswer) {
  // A notification has no id, so Handle returns no bytes before choosing an era.
  EXPECT_FALSE(handle(R"({"method":"notifications/cancelled","params":{)" +
                      std::string(kMeta) + "}}")
                   .bytes);
}

TEST_F(ModernFixture, InitializeEraIsUntouchedBesideIt) {
  // The same engine still answers the handshake, before and after modern
  // requests: neither era locks the other out.
  const std::string init =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25"}})";
  const std::string want =
      R"({"jsonrpc":"2.0","id":1,"result":{"capabilities":{"tools":{"listChanged":false}},)"
      R"("protocolVersion":"2025-11-25","serverInfo":{"name":"srv","version":"2.0"}}})";
  // Identical bytes before and after a modern request show that neither era leaves state behind
  // for the other.
  EXPECT_EQ(handle(init).bytes, want);
  EXPECT_EQ(handle(request("server/discover", kMeta)).errorCode, 0);
  EXPECT_EQ(handle(init).bytes, want);
  // A ping without a jsonrpc member is still answered, because checkTextMembers only checks
  // members that are present.
  EXPECT_EQ(handle(R"({"id":2,"method":"ping"})").bytes,
            R"({"jsonrpc":"2.0","id":2,"result":{}})");
}

TEST_F(ModernFixture, HttpHeadersAreCheckedForModernRequestsOnly) {
  const MirrorHeaders good{.protocolVersion = "2026-07-28", .method = "tools/list"};
  EXPECT_EQ(handle(request("tools/list", kMeta), &good).errorCode, 0);

  const MirrorHeaders wrongMethod{.protocolVersion = "2026-07-28",
                                  .method = "tools/call"};
  Outcome mismatch = handle(request("tools/list", kMeta), &wrongMethod);
  // A header naming a different method than the body is a mismatch, still answered under the
  // modern era.
  EXPECT_EQ(mismatch.errorCode, kHeaderMismatch);
  EXPECT_TRUE(mismatch.modern);

  // A header naming an unknown version beside the same in the body is an
  // unsupported version, not a mismatch.
  const MirrorHeaders future{.protocolVersion = "2099-01-01", .method = "tools/list"};
  EXPECT_EQ(handle(request("tools/list",
                           R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2099-01-01",)"
                           R"("io.modelcontextprotocol/clientCapabilities":{}})"),
                   &future)
                .errorCode,
            kUnsupportedVersion);

  // The initialize era on HTTP: a negotiated version in the header changes
  // nothing; an unknown one is refused; a modern one without _meta is a
  // modern request with its metadata missing.
  const std::string legacy = R"({"jsonrpc":"2.0","id":3,"method":"ping"})";
  const MirrorHeaders negotiated{.protocolVersion = "2025-06-18"};
  // A negotiated legacy version in the header leaves the legacy answer unchanged.
  EXPECT_EQ(handle(legacy, &negotiated).bytes,
            R"({"jsonrpc":"2.0","id":3,"result":{}})");
  const MirrorHeaders none{};
  // A header struct without a version behaves like no header at all.
  EXPECT_EQ(handle(legacy, &none).bytes, R"({"jsonrpc":"2.0","id":3,"result":{}})");
  const MirrorHeaders unknown{.protocolVersion = "1900-01-01"};
  // An unknown version on the legacy path is refused and flagged for the transport.
  EXPECT_TRUE(handle(legacy, &unknown).badVersionHeader);
  const MirrorHeaders modern{.protocolVersion = "2026-07-28", .method = "ping"};
  // A modern version header routes this bare ping to handleModern, where declaredVersion fails for
  // lack of _meta.
  Outcome bare = handle(legacy, &modern);
  EXPECT_EQ(bare.errorCode, kInvalidParams);
  EXPECT_TRUE(bare.modern);
}

}  // namespace
}  // namespace oxel::mcp
