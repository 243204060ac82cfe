/*
 * Tests the JSON-RPC dispatcher of Server by passing it single message strings and comparing the
 * exact reply text, or the lack of a reply, with what is expected. DispatchFixture builds one
 * server with six tools, and each tool's handler produces a different outcome: echo, failure,
 * throw, absent list, empty list, or image. The table-driven DispatchTest can therefore reach each
 * branch just by naming a tool. ParseErrorTest checks malformed input only by the prefix and shape
 * of the reply. The plain TESTs cover tool listing order, replacement on Add, context passing, the
 * in-progress count followed by waitIdle, concurrent Dispatch with Add, and base64.
 */
#include "mcpserver/server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace oxel::mcp {
namespace {

using json::Value;

// A server with tools whose behaviour the tests choose by name.
class DispatchFixture {
 public:
  // The name and version given here appear verbatim in the serverInfo of every initialize answer
  // that initAnswer builds below.
  DispatchFixture() : server("test-server", "9.9") {
    // echo returns its raw argument text unchanged, so a case can see exactly which bytes Dispatch
    // hands a handler, for example that arguments are compacted or replaced by {} when absent.
    server.Add({.name = "echo",
                .description = "echoes its raw arguments",
                .schema = Value::map({{"type", "object"},
                                      {"properties", Value::map({})},
                                      {"required", json::Array{}}}),
                .readOnly = true,
                .handler = [this](const Context&, std::string_view args)
                    -> ToolResult {
                  // Atomic because ConcurrentDispatchAndAdd runs this handler from four threads,
                  // and that test expects 4 times 200 = 800 calls.
                  ++calls;
                  return std::vector<Content>{Text(std::string(args))};
                }});
    server.Add({.name = "fails", .handler = [](const Context&, std::string_view)
                                     -> ToolResult { return fail("nope <x>"); }});
    // Throws instead of returning; call_throws expects Dispatch to catch the exception and report
    // it as an error result naming the tool, not to let it escape.
    server.Add({.name = "throws",
                .handler = [](const Context&, std::string_view) -> ToolResult {
                  throw std::runtime_error("kaput");
                }});
    // A default ContentList is answered with a single (no output) text item, unlike the explicitly
    // empty vector of the next tool.
    server.Add({.name = "nothing",
                .handler = [](const Context&, std::string_view) -> ToolResult {
                  return ContentList{};
                }});
    // An explicitly empty vector is answered with an empty content array, which keeps the two
    // empty cases apart.
    server.Add({.name = "empty",
                .handler = [](const Context&, std::string_view) -> ToolResult {
                  return std::vector<Content>{};
                }});
    // The empty text item is written without a text field, and the PNG bytes are base64 encoded,
    // so abcd becomes YWJjZA==.
    server.Add({.name = "image",
                .handler = [](const Context&, std::string_view) -> ToolResult {
                  return std::vector<Content>{Text(""), ImagePNG("abcd")};
                }});
  }

  // Always uses the background context, so no row of the table exercises cancellation.
  std::optional<std::string> dispatch(std::string_view msg) {
    return server.Dispatch(Context::background(), msg);
  }

  Server server;
  std::atomic<int> calls{0};
};

// One row of the protocol table: the raw input line and the exact reply expected.
struct Case {
  std::string name;
  std::string in;
  std::optional<std::string> want;  // nullopt: no response at all
};

// Found by gtest when printing a parameter, so failure output shows the case name instead of a
// byte dump of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class DispatchTest : public testing::TestWithParam<Case> {};

// Compares the whole optional, so a reply where none was expected, or none where one was, fails as
// well as a wrong text.
TEST_P(DispatchTest, AnswersExactly) {
  DispatchFixture f;
  auto got = f.dispatch(GetParam().in);
  EXPECT_EQ(got, GetParam().want) << "input: " << GetParam().in;
}

// The initialize answer is split around the protocol version, the only part that differs between
// the init rows.
const char kInit[] =
    R"J({"jsonrpc":"2.0","id":1,"result":{"capabilities":{"tools":{"listChanged":false}},"protocolVersion":")J";
const char kInitTail[] = R"J(","serverInfo":{"name":"test-server","version":"9.9"}}})J";

// For example, initAnswer("2024-11-05") places that version between the two fragments to give the
// full expected reply.
std::string initAnswer(std::string_view v) {
  return std::string(kInit) + std::string(v) + kInitTail;
}

// Only the prefix is fixed, because the detail after "parse error: " depends on where the input
// went wrong.
std::string parseErrorPrefix() {
  return R"J({"jsonrpc":"2.0","error":{"code":-32700,"message":"parse error: )J";
}

// Each row pins one rule. Ids are echoed in their original spelling (1.50, 1e2, -0, a 30-digit
// number) rather than reparsed, strings are re-escaped and objects compacted. Keys match without
// regard to case, but method names must match exactly. A null or absent id suppresses the reply,
// even for tools/call. Unknown or malformed initialize versions get 2025-06-18.
INSTANTIATE_TEST_SUITE_P(
    Protocol, DispatchTest,
    testing::Values(
        Case{"ping", R"J({"jsonrpc":"2.0","id":7,"method":"ping"})J",
             R"J({"jsonrpc":"2.0","id":7,"result":{}})J"},
        Case{"ping_with_lf_and_cr", "{\"id\":7,\"method\":\"ping\"}\r\n",
             R"J({"jsonrpc":"2.0","id":7,"result":{}})J"},
        Case{"id_decimal_kept", R"J({"id":1.50,"method":"ping"})J",
             R"J({"jsonrpc":"2.0","id":1.50,"result":{}})J"},
        Case{"id_exponent_kept", R"J({"id":1e2,"method":"ping"})J",
             R"J({"jsonrpc":"2.0","id":1e2,"result":{}})J"},
        Case{"id_negative_zero_kept", R"J({"id":-0,"method":"ping"})J",
             R"J({"jsonrpc":"2.0","id":-0,"result":{}})J"},
        Case{"id_big_kept", R"J({"id":123456789012345678901234567890,"method":"ping"})J",
             R"J({"jsonrpc":"2.0","id":123456789012345678901234567890,"result":{}})J"},
        Case{"id_string_escaped", R"J({"id":"a<b","method":"ping"})J",
             R"J({"jsonrpc":"2.0","id":"a\u003cb","result":{}})J"},
        Case{"id_object_compacted", R"J({"id": { "x" : [ 1 , 2 ] },"method":"ping"})J",
             R"J({"jsonrpc":"2.0","id":{"x":[1,2]},"result":{}})J"},
        Case{"id_case_insensitive_key", R"J({"ID":3,"METHOD":"ping"})J",
             R"J({"jsonrpc":"2.0","id":3,"result":{}})J"},
        Case{"jsonrpc_missing_or_other", R"J({"jsonrpc":"1.0","id":3,"method":"ping"})J",
             R"J({"jsonrpc":"2.0","id":3,"result":{}})J"},
        Case{"init_2024", R"J({"id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})J",
             initAnswer("2024-11-05")},
        Case{"init_2025_03", R"J({"id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})J",
             initAnswer("2025-03-26")},
        Case{"init_2025_11", R"J({"id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25"}})J",
             initAnswer("2025-11-25")},
        // The stateless version has no handshake: asked for in one, it is
        // unknown there, and the fallback answers.
        Case{"init_stateless_version", R"J({"id":1,"method":"initialize","params":{"protocolVersion":"2026-07-28"}})J",
             initAnswer("2025-06-18")},
        Case{"init_unknown_version", R"J({"id":1,"method":"initialize","params":{"protocolVersion":"1999"}})J",
             initAnswer("2025-06-18")},
        Case{"init_no_params", R"J({"id":1,"method":"initialize"})J", initAnswer("2025-06-18")},
        Case{"init_bad_params", R"J({"id":1,"method":"initialize","params":[1]})J",
             initAnswer("2025-06-18")},
        Case{"init_version_number", R"J({"id":1,"method":"initialize","params":{"protocolVersion":5}})J",
             initAnswer("2025-06-18")},
        Case{"notification", R"J({"jsonrpc":"2.0","method":"notifications/initialized"})J", std::nullopt},
        Case{"null_id", R"J({"id":null,"method":"ping"})J", std::nullopt},
        Case{"null_message", "null", std::nullopt},
        Case{"empty_object", "{}", std::nullopt},
        Case{"notification_name_with_id", R"J({"id":2,"method":"notifications/initialized"})J",
             R"J({"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"method not found: notifications/initialized"}})J"},
        Case{"missing_method", R"J({"id":2})J",
             R"J({"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"method not found: "}})J"},
        Case{"method_case_matters", R"J({"id":2,"method":"PING"})J",
             R"J({"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"method not found: PING"}})J"},
        Case{"method_null", R"J({"id":2,"method":null})J",
             R"J({"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"method not found: "}})J"},
        Case{"call_echo", R"J({"id":5,"method":"tools/call","params":{"name":"echo","arguments":{ "a" : 1.0 }}})J",
             R"J({"jsonrpc":"2.0","id":5,"result":{"content":[{"type":"text","text":"{\"a\":1.0}"}]}})J"},
        Case{"call_no_arguments", R"J({"id":5,"method":"tools/call","params":{"name":"echo"}})J",
             R"J({"jsonrpc":"2.0","id":5,"result":{"content":[{"type":"text","text":"{}"}]}})J"},
        Case{"call_null_arguments", R"J({"id":5,"method":"tools/call","params":{"name":"echo","arguments":null}})J",
             R"J({"jsonrpc":"2.0","id":5,"result":{"content":[{"type":"text","text":"null"}]}})J"},
        Case{"call_array_arguments", R"J({"id":5,"method":"tools/call","params":{"name":"echo","arguments":[1]}})J",
             R"J({"jsonrpc":"2.0","id":5,"result":{"content":[{"type":"text","text":"[1]"}]}})J"},
        Case{"call_error", R"J({"id":5,"method":"tools/call","params":{"name":"fails"}})J",
             R"J({"jsonrpc":"2.0","id":5,"result":{"content":[{"type":"text","text":"error: nope \u003cx\u003e"}],"isError":true}})J"},
        Case{"call_throws", R"J({"id":5,"method":"tools/call","params":{"name":"throws"}})J",
             R"J({"jsonrpc":"2.0","id":5,"result":{"content":[{"type":"text","text":"error: tool \"throws\" panicked: kaput"}],"isError":true}})J"},
        Case{"call_absent_list", R"J({"id":5,"method":"tools/call","params":{"name":"nothing"}})J",
             R"J({"jsonrpc":"2.0","id":5,"result":{"content":[{"type":"text","text":"(no output)"}]}})J"},
        Case{"call_empty_list", R"J({"id":5,"method":"tools/call","params":{"name":"empty"}})J",
             R"J({"jsonrpc":"2.0","id":5,"result":{"content":[]}})J"},
        Case{"call_image_and_empty_text", R"J({"id":5,"method":"tools/call","params":{"name":"image"}})J",
             R"J({"jsonrpc":"2.0","id":5,"result":{"content":[{"type":"text"},{"type":"image","mimeType":"image/png","data":"YWJjZA=="}]}})J"},
        Case{"call_unknown", R"J({"id":5,"method":"tools/call","params":{"name":"nope\n"}})J",
             R"J({"jsonrpc":"2.0","id":5,"result":{"content":[{"type":"text","text":"unknown tool \"nope\\n\" (available: [echo empty fails image nothing throws])"}],"isError":true}})J"},
        Case{"call_params_null", R"J({"id":5,"method":"tools/call","params":null})J",
             R"J({"jsonrpc":"2.0","id":5,"result":{"content":[{"type":"text","text":"unknown tool \"\" (available: [echo empty fails image nothing throws])"}],"isError":true}})J"},
        Case{"call_params_missing", R"J({"id":5,"method":"tools/call"})J",
             R"J({"jsonrpc":"2.0","id":5,"result":{"content":[{"type":"text","text":"invalid params: missing params"}],"isError":true}})J"},
        Case{"call_null_id_not_run", R"J({"id":null,"method":"tools/call","params":{"name":"throws"}})J",
             std::nullopt}));

// Malformed messages: each answers -32700 without an id.
class ParseErrorTest : public testing::TestWithParam<std::string> {};

// Checks what holds for any parse error: the reply starts with the -32700 prefix, has no id key,
// and ends as a complete object.
TEST_P(ParseErrorTest, AnswersWithoutId) {
  DispatchFixture f;
  auto got = f.dispatch(GetParam());
  ASSERT_TRUE(got.has_value());
  // rfind starting at position 0 can only match at the very start, so this is a starts-with check.
  EXPECT_EQ(got->rfind(parseErrorPrefix(), 0), 0u) << *got;
  EXPECT_EQ(got->find("\"id\""), std::string::npos) << *got;
  EXPECT_EQ(got->back(), '}');
}

// Covers empty and blank lines, truncated JSON, a batch array, two objects on one line, non-object
// values, and a method or jsonrpc of the wrong type; a jsonrpc string of 1.0 is accepted in the
// table above, but the number 2 here is not.
INSTANTIATE_TEST_SUITE_P(
    Malformed, ParseErrorTest,
    testing::Values("", "   \n", "\r\n", "{\"id\":1,", "[{\"id\":1,\"method\":\"ping\"}]",
                    "{\"id\":1,\"method\":\"ping\"} {\"id\":2,\"method\":\"ping\"}",
                    "\"text\"", "42", "{\"id\":1,\"method\":5}",
                    "{\"id\":1,\"jsonrpc\":2,\"method\":\"ping\"}"));

// An empty server lists no tools, and tools come out sorted by name whatever the order of Add.
TEST(Server, ToolsListSortedWithAnnotations) {
  Server s("n", "v");
  EXPECT_EQ(*s.Dispatch(Context::background(), R"J({"id":1,"method":"tools/list"})J"),
            R"J({"jsonrpc":"2.0","id":1,"result":{"tools":[]}})J");
  auto noop = [](const Context&, std::string_view) -> ToolResult {
    return ContentList{};
  };
  s.Add({.name = "computer_screenshot", .description = "b", .handler = noop});
  s.Add({.name = "computer_screen_size", .readOnly = true, .handler = noop});
  // computer_screen_size sorts first because _ precedes s after the common prefix. A tool without
  // a schema gets {"type":"object"}, an empty description is omitted, and readOnly becomes
  // annotations.readOnlyHint.
  EXPECT_EQ(
      *s.Dispatch(Context::background(), R"J({"id":1,"method":"tools/list"})J"),
      R"J({"jsonrpc":"2.0","id":1,"result":{"tools":[)J"
      R"J({"name":"computer_screen_size","inputSchema":{"type":"object"},"annotations":{"readOnlyHint":true}},)J"
      R"J({"name":"computer_screenshot","description":"b","inputSchema":{"type":"object"}}]}})J");
  // Names follows the same sorted order as tools/list.
  EXPECT_EQ(s.Names(), (std::vector<std::string>{"computer_screen_size",
                                                 "computer_screenshot"}));
}

// A second Add with the same name replaces the first handler, so the call must answer two.
TEST(Server, AddReplacesAndCallsCopy) {
  Server s("n", "v");
  s.Add({.name = "t", .handler = [](const Context&, std::string_view) -> ToolResult {
           return std::vector<Content>{Text("one")};
         }});
  s.Add({.name = "t", .handler = [](const Context&, std::string_view) -> ToolResult {
           return std::vector<Content>{Text("two")};
         }});
  auto got = s.Dispatch(Context::background(),
                        R"J({"id":1,"method":"tools/call","params":{"name":"t"}})J");
  EXPECT_NE(got->find("\"two\""), std::string::npos);
}

// The context given to Dispatch is the one the handler receives: cancelled beforehand, c.err()
// reports it and the reply carries its text.
TEST(Server, ContextReachesHandler) {
  Server s("n", "v");
  Context ctx = Context::background().withCancel();
  ctx.cancel();
  s.Add({.name = "t", .handler = [](const Context& c, std::string_view) -> ToolResult {
           if (auto e = c.err()) return std::unexpected(*e);
           return ContentList{};
         }});
  auto got = s.Dispatch(ctx, R"J({"id":1,"method":"tools/call","params":{"name":"t"}})J");
  EXPECT_NE(got->find("error: context canceled"), std::string::npos) << *got;
}

// What a stop request relies on: the running calls are counted, the wait
// ends when the last one returns, and a deadline bounds it.
TEST(Server, WaitIdleFollowsTheRunningCalls) {
  using namespace std::chrono_literals;
  Server s("n", "v");
  std::atomic<int> entered{0};
  // Polls until its context is done, so it stays counted as in progress until root is cancelled.
  s.Add({.name = "block", .handler = [&](const Context& c, std::string_view) -> ToolResult {
           ++entered;
           while (!c.done()) std::this_thread::sleep_for(1ms);
           return fail("stopped");
         }});
  s.Add({.name = "throws", .handler = [](const Context&, std::string_view) -> ToolResult {
           throw std::runtime_error("boom");
         }});
  // With no call running, waitIdle succeeds even with a deadline that has already arrived.
  EXPECT_TRUE(s.waitIdle(Clock::now()));
  // A call that ends by throwing must still be uncounted, or the count would stay at one.
  s.Dispatch(Context::background(),
             R"J({"id":1,"method":"tools/call","params":{"name":"throws"}})J");
  EXPECT_EQ(s.callsInProgress(), 0);

  Context root = Context::background().withCancel();
  // jthread joins the dispatching threads when the vector is destroyed, after root.cancel has let
  // them return.
  std::vector<std::jthread> calls;
  for (int i = 0; i < 2; ++i) {
    calls.emplace_back([&] {
      s.Dispatch(root, R"J({"id":1,"method":"tools/call","params":{"name":"block"}})J");
    });
  }
  while (entered < 2) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(s.callsInProgress(), 2);
  const auto start = Clock::now();
  // Both calls still block, so waitIdle gives up at the deadline and reports false after at least
  // 100ms.
  EXPECT_FALSE(s.waitIdle(start + 100ms));
  EXPECT_GE(Clock::now() - start, 100ms);
  // Cancelling the shared parent context ends both handlers; the 5s deadline only bounds the wait.
  root.cancel();
  EXPECT_TRUE(s.waitIdle(Clock::now() + 5s));
  EXPECT_EQ(s.callsInProgress(), 0);
}

// Four threads call and list tools while thread 0 also keeps adding or replacing extra0 to extra2;
// no echo call may be lost.
TEST(Server, ConcurrentDispatchAndAdd) {
  DispatchFixture f;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&f, t] {
      for (int i = 0; i < 200; ++i) {
        f.dispatch(R"J({"id":1,"method":"tools/call","params":{"name":"echo"}})J");
        f.dispatch(R"J({"id":1,"method":"tools/list"})J");
        if (t == 0) {
          f.server.Add({.name = "extra" + std::to_string(i % 3),
                        .handler = [](const Context&, std::string_view) -> ToolResult {
                          return ContentList{};
                        }});
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(f.calls.load(), 800);
}

// The padding cases show one input byte giving two = signs, two giving one, and three none. The
// last string is built with an explicit length so its high bytes and embedded NUL are kept.
TEST(Server, Base64) {
  EXPECT_EQ(base64(""), "");
  EXPECT_EQ(base64("f"), "Zg==");
  EXPECT_EQ(base64("fo"), "Zm8=");
  EXPECT_EQ(base64("foo"), "Zm9v");
  EXPECT_EQ(base64(std::string("\xff\xfe\x00", 3)), "//4A");
  EXPECT_EQ(ImagePNG("").data, "");
}

TEST(Server, FallbackIs76Bytes) {
  // Pins the length of kFallbackResponse at exactly 76 bytes.
  EXPECT_EQ(kFallbackResponse.size(), 76u);
}

}  // namespace
}  // namespace oxel::mcp
