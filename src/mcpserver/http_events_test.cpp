// Calls that ask their client over HTTP (the initialize era): a session for
// each client that declares elicitation, the question as an event of the
// call's own answer stream, the client's answer as a POST of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "base/format.h"
#include "mcpserver/http_handler.h"
#include "mcpserver/http_test_util.h"

namespace oxel::mcp {
namespace {

using namespace std::chrono_literals;
using namespace testing_http;

constexpr std::string_view kInitElicit =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
    R"("clientInfo":{"name":"t","version":"1"},"capabilities":{"elicitation":{}}}})";
constexpr std::string_view kInitPlain =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
    R"("clientInfo":{"name":"t","version":"1"},"capabilities":{}}})";
constexpr std::string_view kCallAsk =
    R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"ask"}})";

// Asks its client when it can and answers with what the client said
// (followed by `pad` spaces); the number of asks that ended with the call
// counts cancellations.
void addAskingTool(Server& server, std::atomic<int>& cancelled, size_t pad = 0) {
  server.Add({.name = "ask",
              .asking = [&cancelled, pad](const Context& ctx, std::string_view,
                                          const CallInputs& in) -> AskingResult {
                if (!in.ask) return ContentList(std::vector<Content>{Text("cannot ask")});
                Result<json::Value> r =
                    in.ask(ctx, "elicitation/create", json::Value::map({{"message", "ok?"}}));
                if (!r && r.error().is(ErrorKind::kCancelled)) ++cancelled;
                if (!r) return fail(r.error());
                return ContentList(
                    std::vector<Content>{Text(json::write(*r) + std::string(pad, ' '))});
              }});
  server.setAsksClients(true);
}

// The events a call sent, and a wait for the first.
class RecordingSink : public EventSink {
 public:
  void event(std::string message) override {
    std::lock_guard lock(mu_);
    events_.push_back(std::move(message));
    cv_.notify_all();
  }
  std::string first() {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, 10s, [&] { return !events_.empty(); });
    return events_.empty() ? "" : events_.front();
  }
  size_t count() {
    std::lock_guard lock(mu_);
    return events_.size();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> events_;
};

class HttpAsking : public testing::Test {
 protected:
  HttpAsking() { addAskingTool(server, cancelled); }
  Server server{"s", "1"};
  std::atomic<int> cancelled{0};
  RequestHandler handler{server, "tok"};
  const Context ctx = Context::background().withCancel();
};

TEST_F(HttpAsking, OnlyAnInitializeThatDeclaresElicitationGetsASession) {
  struct Case {
    const char* name;
    std::string_view body;
    bool serverAsks, session;
  } cases[] = {
      {"declared", kInitElicit, true, true},
      {"not declared", kInitPlain, true, false},
      {"no rule asks", kInitElicit, false, false},
  };
  for (const Case& k : cases) {
    server.setAsksClients(k.serverAsks);
    const Answer a = handler.answerBody(ctx, std::string(k.body));
    EXPECT_EQ(a.status, 200) << k.name;
    EXPECT_EQ(a.sessionId.size(), k.session ? 32u : 0u) << k.name << ": " << a.sessionId;
  }
  server.setAsksClients(true);
  EXPECT_NE(handler.answerBody(ctx, std::string(kInitElicit)).sessionId,
            handler.answerBody(ctx, std::string(kInitElicit)).sessionId);
}

TEST_F(HttpAsking, ACallAsksThroughItsEventsAndTheAnswerComesAsAPost) {
  const std::string session = handler.answerBody(ctx, std::string(kInitElicit)).sessionId;
  RecordingSink sink;
  auto call = std::async(std::launch::async, [&] {
    return handler.answerBody(ctx, std::string(kCallAsk), {},
                              ClientHeaders{.sessionId = session, .acceptsEvents = true}, &sink);
  });
  EXPECT_EQ(sink.first(),
            R"({"jsonrpc":"2.0","id":"oxel-1","method":"elicitation/create","params":{"message":"ok?"}})");
  const Answer ack = handler.answerBody(
      ctx, std::string(R"({"jsonrpc":"2.0","id":"oxel-1","result":{"action":"accept"}})"));
  EXPECT_EQ(ack.status, 202);
  EXPECT_EQ(ack.body, "");
  const Answer a = call.get();
  EXPECT_EQ(a.status, 200);
  EXPECT_NE(a.body.find(R"(\"action\":\"accept\")"), std::string::npos) << a.body;
  EXPECT_EQ(sink.count(), 1u);
}

TEST_F(HttpAsking, AClientThatCannotTakeTheQuestionIsNotAsked) {
  const std::string session = handler.answerBody(ctx, std::string(kInitElicit)).sessionId;
  RecordingSink sink;
  struct Case {
    const char* name;
    ClientHeaders client;
    EventSink* events;
  } cases[] = {
      {"no session", {.acceptsEvents = true}, &sink},
      {"a session never given", {.sessionId = std::string(32, 'a'), .acceptsEvents = true}, &sink},
      {"no events accepted", {.sessionId = session}, &sink},
      {"no way to send events", {.sessionId = session, .acceptsEvents = true}, nullptr},
  };
  for (const Case& k : cases) {
    const Answer a = handler.answerBody(ctx, std::string(kCallAsk), {}, k.client, k.events);
    EXPECT_NE(a.body.find("cannot ask"), std::string::npos) << k.name << ": " << a.body;
  }
  EXPECT_EQ(sink.count(), 0u);
}

// Over the wire: initializes with elicitation on `c`, then sends the
// asking call with the session given and the Accept value; what came up to
// the question.
std::optional<std::string> askOverTheWire(Client& c, std::string_view accept) {
  auto init = c.roundTrip(post(kInitElicit));
  const std::optional<std::string> session = init ? init->header("Mcp-Session-Id") : std::nullopt;
  if (!session) return std::nullopt;
  if (!c.send(request("POST", "/mcp", kCallAsk,
                      cat(kAuth, "Accept: ", accept, "\r\nMcp-Session-Id: ", *session, "\r\n")))) {
    return std::nullopt;
  }
  return c.readUntil("elicitation/create");
}

// The answer to the call becomes a chunked event stream whose first event
// is the question and whose last is the answer; the client's answer comes
// on another connection; the first stays usable.
TEST(HttpAskingWire, TheQuestionAndTheAnswerShareTheCallsStream) {
  TestServer ts;
  std::atomic<int> cancelled{0};
  addAskingTool(ts.server, cancelled);
  Client c(ts.port());
  auto head = askOverTheWire(c, "application/json, text/event-stream");
  ASSERT_TRUE(head);
  EXPECT_TRUE(head->starts_with("HTTP/1.1 200 OK\r\n")) << *head;
  EXPECT_NE(head->find("Content-Type: text/event-stream\r\n"), std::string::npos) << *head;
  EXPECT_NE(head->find("Transfer-Encoding: chunked\r\n"), std::string::npos) << *head;
  EXPECT_NE(head->find("event: message\ndata: {\"jsonrpc\":\"2.0\",\"id\":\"oxel-1\""),
            std::string::npos)
      << *head;

  Client answerer(ts.port());
  auto ack = answerer.roundTrip(
      post(R"({"jsonrpc":"2.0","id":"oxel-1","result":{"action":"decline"}})"));
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->status, 202);

  auto rest = c.readUntil("\r\n0\r\n\r\n");
  ASSERT_TRUE(rest);
  EXPECT_NE(rest->find("event: message\ndata: {\"jsonrpc\":\"2.0\",\"id\":5,\"result\":"),
            std::string::npos)
      << *rest;
  EXPECT_NE(rest->find(R"(\"action\":\"decline\")"), std::string::npos) << *rest;
  auto pong = c.roundTrip(post(pingBody(6)));
  ASSERT_TRUE(pong) << "the connection stays open after the stream";
  EXPECT_EQ(pong->body, pongBody(6));
  EXPECT_TRUE(ts.stop());
}

// A client that leaves while it is asked ends the call, which stops waiting.
TEST(HttpAskingWire, AClientThatLeavesWhileAskedEndsTheCall) {
  TestServer ts;
  std::atomic<int> cancelled{0};
  addAskingTool(ts.server, cancelled);
  Client c(ts.port());
  ASSERT_TRUE(askOverTheWire(c, "text/event-stream, application/json"));
  c.close();
  for (int i = 0; i < 1000 && cancelled == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(cancelled, 1);
  EXPECT_TRUE(ts.stop());
}

// A client that takes the question, then stops reading the stream, is
// closed once a write has made no progress for the progress time, as a
// client that stops reading a plain answer is.
TEST(HttpAskingWire, AClientThatStopsReadingTheStreamIsClosed) {
  TestServer ts(HttpLimits{.progress = 1s});
  std::atomic<int> cancelled{0};
  // More than the socket buffers of both ends hold.
  addAskingTool(ts.server, cancelled, 8u << 20);
  Client c(ts.port());
  ASSERT_TRUE(askOverTheWire(c, "text/event-stream, application/json"));
  Client answerer(ts.port());
  auto ack = answerer.roundTrip(
      post(R"({"jsonrpc":"2.0","id":"oxel-1","result":{"action":"decline"}})"));
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->status, 202);
  std::this_thread::sleep_for(3s);
  // Reading now drains what the buffers held; an answer still being
  // written would take all of its bytes and keep the connection open.
  EXPECT_TRUE(c.closedWithin(5s));
  EXPECT_TRUE(ts.stop());
}

}  // namespace
}  // namespace oxel::mcp
