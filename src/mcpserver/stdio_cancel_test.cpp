// The standard-stream transport while a call runs: the input is still read,
// so cancellations and pings get through.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "mcpserver/stdio.h"

namespace oxel::mcp {
namespace {

using namespace std::chrono_literals;

// Input handed over by the test as it goes; reads wait for it.
class FeedSource : public ByteSource {
 public:
  // The added newline makes each fed string one input line; waiting reads are woken.
  void feed(std::string s) {
    std::lock_guard lock(mu_);
    chunks_.push_back(std::move(s) + "\n");
    cv_.notify_all();
  }
  // After close, reads drain what is queued and then return zero, which Serve takes as the end of
  // input.
  void close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    cv_.notify_all();
  }
  // Blocks until there is input or the source is closed. A chunk longer than n is handed over in
  // parts, and the rest stays at the front.
  Result<size_t> read(char* buf, size_t n) override {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return !chunks_.empty() || closed_; });
    // Closed with nothing left: zero bytes signals the end of input.
    if (chunks_.empty()) return size_t{0};
    std::string& c = chunks_.front();
    const size_t k = std::min(n, c.size());
    std::copy_n(c.data(), k, buf);
    c.erase(0, k);
    if (c.empty()) chunks_.pop_front();
    return k;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> chunks_;
  bool closed_ = false;
};

// Collects everything Serve writes, so a test can wait until a given text appears.
class WatchedSink : public ByteSink {
 public:
  bool write(std::string_view b) override {
    std::lock_guard lock(mu_);
    out_.append(b);
    cv_.notify_all();
    return true;
  }
  // Gives up after ten seconds and returns false, so a stuck server fails the test instead of
  // hanging it.
  bool waitFor(std::string_view text) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 10s, [&] {
      return out_.find(text) != std::string::npos;
    });
  }
  std::string out() {
    std::lock_guard lock(mu_);
    return out_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::string out_;
};

// The id is inserted raw, so a quoted string id can be given. meta is spliced in right after the
// tool name inside params, for example to add a _meta member.
std::string callLine(std::string_view id, std::string_view tool,
                     std::string_view meta = "") {
  return std::string(R"({"jsonrpc":"2.0","id":)") + std::string(id) +
         R"(,"method":"tools/call","params":{"name":")" + std::string(tool) +
         "\"" + std::string(meta) + "}}";
}

// The id is inserted raw, so 5 and "5" produce different requestIds.
std::string cancelLine(std::string_view id) {
  return std::string(R"({"jsonrpc":"2.0","method":"notifications/cancelled",)"
                     R"("params":{"requestId":)") +
         std::string(id) + R"(,"reason":"test"}})";
}

// The exact line Serve writes for a ping, trailing newline included.
std::string pong(int id) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":{}})" "\n";
}

class StdioCancel : public testing::Test {
 protected:
  // Serve runs on its own thread for the whole test, reading from source and writing to sink.
  StdioCancel() : server("s", "1") {
    // Runs until its context ends (ten seconds at most).
    server.Add({.name = "block",
                .handler = [this](const Context& ctx, std::string_view)
                    -> ToolResult {
                  started = true;
                  // sleep returns an error when the context ends early; sawCancel records that it
                  // ended by cancellation, not by the ten seconds running out.
                  Status st = ctx.sleep(10s);
                  sawCancel = !st && st.error().is(ErrorKind::kCancelled);
                  return std::vector<Content>{Text("woke")};
                }});
    server.Add({.name = "nap",
                .handler = [this](const Context& ctx, std::string_view)
                    -> ToolResult {
                  started = true;
                  (void)ctx.sleep(200ms);
                  // Reported after the nap; the progress test expects it written only when the
                  // call carried a progressToken.
                  ctx.reportProgress({.done = 1});
                  return std::vector<Content>{Text("rested")};
                }});
    // Asks its client when it can and answers with what the client said.
    server.Add({.name = "ask",
                .asking = [](const Context& ctx, std::string_view,
                             const CallInputs& in) -> AskingResult {
                  // in.ask is empty when the client did not declare elicitation, which
                  // AClientWithoutElicitationIsNotAsked relies on.
                  if (!in.ask) return ContentList(std::vector<Content>{Text("cannot ask")});
                  Result<json::Value> r = in.ask(ctx, "elicitation/create",
                                                 json::Value::map({{"message", "ok?"}}));
                  if (!r) return fail(r.error());
                  return ContentList(std::vector<Content>{Text(json::write(*r))});
                }});
    serving = std::async(std::launch::async, [this] {
      return Serve(server, Context::background(), source, sink);
    });
  }
  // Closing the input ends the reader; waiting keeps server, source and sink alive until Serve
  // returns. valid is false once finish has called get.
  ~StdioCancel() override {
    source.close();
    if (serving.valid()) serving.wait();
  }
  // Polls for up to ten seconds, then resets started so a later call can be awaited the same way.
  void awaitStart() {
    for (int i = 0; i < 1000 && !started; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(started);
    started = false;
  }
  // Closing the input lets Serve return once every line read is handled, and that return must be
  // success.
  std::string finish() {
    source.close();
    EXPECT_TRUE(serving.get().has_value());
    return sink.out();
  }

  Server server;
  FeedSource source;
  WatchedSink sink;
  std::atomic<bool> started{false};
  std::atomic<bool> sawCancel{false};
  std::future<Status> serving;
};

// Request 5 is cancelled while running, so it gets no reply at all, and the ping behind it is
// answered: the output is exactly one pong.
TEST_F(StdioCancel, ACancelledCallIsNotAnsweredAndTheNextIs) {
  source.feed(callLine("5", "block"));
  awaitStart();
  source.feed(cancelLine("5"));
  source.feed(R"({"id":6,"method":"ping"})");
  ASSERT_TRUE(sink.waitFor(pong(6)));
  EXPECT_EQ(finish(), pong(6));
  EXPECT_TRUE(sawCancel);
}

// tools/list is queued behind the running call while the reader answers the ping at once. After
// the cancel, tools/list is answered, and the cancelled call's woke text never appears.
TEST_F(StdioCancel, PingIsAnsweredAtOnceOtherRequestsWaitTheirTurn) {
  source.feed(callLine("\"a\"", "block"));
  awaitStart();
  source.feed(R"({"id":7,"method":"tools/list"})");
  source.feed(R"({"id":6,"method":"ping"})");
  ASSERT_TRUE(sink.waitFor(pong(6)));
  EXPECT_EQ(sink.out(), pong(6));  // tools/list still waits
  source.feed(cancelLine("\"a\""));
  ASSERT_TRUE(sink.waitFor(R"("id":7)"));
  const std::string out = finish();
  EXPECT_EQ(out.find(pong(6)), 0u);
  EXPECT_EQ(out.find("woke"), std::string::npos);
}

TEST_F(StdioCancel, CancelsOfOtherIdsAreIgnored) {
  source.feed(callLine("5", "nap"));
  awaitStart();
  // Neither the string "5" nor an unknown id is request 5.
  source.feed(cancelLine("\"5\""));
  source.feed(cancelLine("99"));
  source.feed(R"({"jsonrpc":"2.0","method":"notifications/cancelled"})");
  ASSERT_TRUE(sink.waitFor("rested"));
  source.feed(cancelLine("5"));  // finished: nothing to cancel
  source.feed(R"({"id":6,"method":"ping"})");
  ASSERT_TRUE(sink.waitFor(pong(6)));
  const std::string out = finish();
  // The answer to 5 is the first line written, so none of the cancellations before it produced
  // output.
  EXPECT_EQ(out.find(R"({"jsonrpc":"2.0","id":5,"result":)"), 0u);
}

// tools/list 6 is cancelled while still queued and never runs, call 5 is cancelled while running,
// and only 7 is answered.
TEST_F(StdioCancel, AWaitingRequestCancelledIsDropped) {
  source.feed(callLine("5", "block"));
  awaitStart();
  source.feed(R"({"id":6,"method":"tools/list"})");
  source.feed(cancelLine("6"));
  source.feed(cancelLine("5"));
  source.feed(R"({"id":7,"method":"tools/list"})");
  ASSERT_TRUE(sink.waitFor(R"("id":7)"));
  const std::string out = finish();
  EXPECT_EQ(out.find(R"("id":6)"), std::string::npos);
  EXPECT_EQ(out.find(R"("id":5)"), std::string::npos);
}

// The input ends with the call and the ping already sent; nap still runs to completion and both
// are answered.
TEST_F(StdioCancel, EndOfInputLetsTheRunningCallFinish) {
  source.feed(callLine("5", "nap"));
  source.feed(R"({"id":6,"method":"ping"})");
  source.close();
  const std::string out = finish();
  EXPECT_NE(out.find("rested"), std::string::npos);
  EXPECT_NE(out.find(pong(6)), std::string::npos);
}

TEST_F(StdioCancel, ProgressLinesComeBeforeTheAnswerAndOnlyWithAToken) {
  source.feed(callLine("5", "nap", R"(,"_meta":{"progressToken":"t"})"));
  ASSERT_TRUE(sink.waitFor("rested"));
  source.feed(callLine("6", "nap"));
  ASSERT_TRUE(sink.waitFor(R"("id":6)"));
  const std::string out = finish();
  // The progress notification is the very first line written, ahead of the answer to request 5.
  EXPECT_EQ(out.find(R"({"jsonrpc":"2.0","method":"notifications/progress",)"
                     R"("params":{"progressToken":"t","progress":1}})" "\n"),
            0u);
  // Searching from the end of the first line shows that the second call, which had no token, wrote
  // no progress.
  EXPECT_EQ(out.find("notifications/progress", out.find('\n')),
            std::string::npos);
}

std::string initializeLine(std::string_view capabilities) {
  return std::string(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":)"
                     R"({"protocolVersion":"2025-06-18","clientInfo":{"name":"t","version":"1"},)"
                     R"("capabilities":)") +
         std::string(capabilities) + "}}";
}

// An initialize-era client that declared elicitation is asked while the
// call waits; the input is still read meanwhile.
TEST_F(StdioCancel, ACallAsksAClientThatDeclaredElicitation) {
  // Declaring elicitation in initialize is what gives the tool a usable in.ask.
  source.feed(initializeLine(R"({"elicitation":{}})"));
  source.feed(callLine("1", "ask"));
  // The request to the client carries the string id oxel-1 and the tool's params.
  ASSERT_TRUE(sink.waitFor(R"({"jsonrpc":"2.0","id":"oxel-1","method":"elicitation/create",)"
                           R"("params":{"message":"ok?"}})"))
      << sink.out();
  // The ping is answered while the call still waits for the client, because the reader thread
  // keeps reading.
  source.feed(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
  ASSERT_TRUE(sink.waitFor(pong(2)));
  // The client's response with that id is handed to the waiting call, which returns it as text;
  // the response itself gets no reply.
  source.feed(R"({"jsonrpc":"2.0","id":"oxel-1","result":{"action":"accept"}})");
  ASSERT_TRUE(sink.waitFor(R"(\"action\":\"accept\")")) << sink.out();
  const std::string out = finish();
  EXPECT_EQ(out.find("\"id\":\"oxel-1\",\"error\""), std::string::npos)
      << "a response is never answered: " << out;
}

TEST_F(StdioCancel, AClientWithoutElicitationIsNotAsked) {
  source.feed(initializeLine("{}"));
  source.feed(callLine("1", "ask"));
  ASSERT_TRUE(sink.waitFor("cannot ask")) << sink.out();
  EXPECT_EQ(finish().find("elicitation/create"), std::string::npos);
}

// The input ends while a call waits for its client: the call fails at
// once rather than waiting out its limit, and is answered.
TEST_F(StdioCancel, TheEndOfInputEndsAWaitForTheClient) {
  // Closing the input while the call waits for the client makes the wait fail at once; the failure
  // comes back as the answer to request 1.
  source.feed(initializeLine(R"({"elicitation":{}})"));
  source.feed(callLine("1", "ask"));
  ASSERT_TRUE(sink.waitFor("elicitation/create"));
  const std::string out = finish();
  EXPECT_NE(out.find(R"("id":1,"result":{"content":[{"type":"text","text":"error: the client can no longer answer)"),
            std::string::npos)
      << out;
}

// A response nobody waits for (a stray one, or one too late) is dropped
// without an answer, by the reader and by the worker alike.
TEST_F(StdioCancel, AStrayResponseIsNeverAnswered) {
  // A response to an id nobody waits for and an error response with a server-style id are both
  // dropped; only the pong is written.
  source.feed(R"({"jsonrpc":"2.0","id":7,"result":{}})");
  source.feed(R"({"jsonrpc":"2.0","id":"oxel-9","error":{"code":1,"message":"x"}})");
  source.feed(R"({"jsonrpc":"2.0","id":8,"method":"ping"})");
  ASSERT_TRUE(sink.waitFor(pong(8)));
  EXPECT_EQ(finish(), pong(8));
}

}  // namespace
}  // namespace oxel::mcp
