/*
 * Tests ClientRequests by running send on an async thread and watching what it writes through a
 * recording writer. The tests check that ids are "oxel-N" strings counted in order, that only the
 * exact id's answer is taken, and that error answers map to error kinds. They also check that
 * close() fails both a waiting send and later ones, and that a cancel or timeout sends
 * notifications/cancelled and drops the pending entry. A table test covers isResponse.
 */
#include "mcpserver/client_requests.h"

#include <gtest/gtest.h>

#include <future>

namespace oxel::mcp {
namespace {

using namespace std::chrono_literals;
using json::Value;

// Records a test failure and returns a default Value when the text is not JSON, so the test can go
// on.
Value parsed(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : Value();
}

// The messages written, and a wait for the n-th of them.
class Written {
 public:
  // Appends each message under the mutex and wakes at(); the lambda captures this, so the Written
  // object must outlive every send that uses it.
  ClientRequests::Write writer() {
    return [this](std::string_view m) {
      std::lock_guard lock(mu_);
      lines_.emplace_back(m);
      cv_.notify_all();
    };
  }
  // Waits up to 10 s for the message at index i (counted from 0) and returns an empty Value
  // instead of hanging when it never comes.
  Value at(size_t i) {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, 10s, [&] { return lines_.size() > i; })) return Value();
    return parsed(lines_[i]);
  }
  size_t count() {
    std::lock_guard lock(mu_);
    return lines_.size();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
};

class ClientRequestsTest : public testing::Test {
 protected:
  // Runs send on its own thread so the test can read the written request and deliver an answer
  // while send waits.
  std::future<Result<Value>> sendAsync(const Context& ctx = Context::background(),
                                       std::chrono::milliseconds limit = 10s) {
    return std::async(std::launch::async, [this, ctx, limit] {
      return requests.send(ctx, "elicitation/create", parsed(R"({"message":"ok?"})"), limit,
                           out.writer());
    });
  }
  Written out;
  ClientRequests requests;
};

TEST(IsResponse, OnlyAnIdWithAResultOrAnErrorAndNoMethod) {
  struct Case {
    const char* message;
    bool response;
  } cases[] = {
      {R"({"jsonrpc":"2.0","id":"oxel-1","result":{}})", true},
      {R"({"jsonrpc":"2.0","id":3,"error":{"code":-1,"message":"x"}})", true},
      {R"({"jsonrpc":"2.0","id":3,"method":"ping"})", false},
      {R"({"jsonrpc":"2.0","id":3,"method":"x","result":{}})", false},
      {R"({"jsonrpc":"2.0","id":null,"result":{}})", false},
      {R"({"jsonrpc":"2.0","result":{}})", false},
      {R"({"jsonrpc":"2.0","id":3})", false},
      {R"([{"id":3,"result":{}}])", false},
  };
  for (const Case& k : cases) EXPECT_EQ(isResponse(parsed(k.message)), k.response) << k.message;
}

TEST_F(ClientRequestsTest, TheAnswerToItsIdIsTheResult) {
  auto first = sendAsync();
  // send records its pending entry before writing, so once the message appears, a deliver cannot
  // arrive too early.
  const Value sent = out.at(0);
  EXPECT_EQ(json::write(sent),
            R"({"jsonrpc":"2.0","id":"oxel-1","method":"elicitation/create","params":{"message":"ok?"}})");
  EXPECT_TRUE(requests.waiting());
  // The number 1 serialises to a different key than the string "oxel-1", so it finds no pending
  // entry.
  EXPECT_FALSE(requests.deliver(parsed(R"({"jsonrpc":"2.0","id":1,"result":{}})")))
      << "the client's own numbering is another id";
  EXPECT_TRUE(requests.deliver(parsed(R"({"jsonrpc":"2.0","id":"oxel-1","result":{"action":"accept"}})")));
  Result<Value> r = first.get();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(json::write(*r), R"({"action":"accept"})");
  EXPECT_FALSE(requests.waiting());
  // send erased its entry on returning, so a repeated answer is refused.
  EXPECT_FALSE(requests.deliver(parsed(R"({"jsonrpc":"2.0","id":"oxel-1","result":{}})")))
      << "an answer given twice";
  auto second = sendAsync();
  // Ids keep counting per ClientRequests object, so the second request gets "oxel-2".
  EXPECT_EQ(*out.at(1).find("id"), Value("oxel-2"));
  requests.deliver(parsed(R"({"jsonrpc":"2.0","id":"oxel-2","result":{"action":"decline"}})"));
  EXPECT_EQ(json::write(*second.get()), R"({"action":"decline"})");
}

TEST_F(ClientRequestsTest, AnErrorAnswerFailsWithItsKind) {
  struct Case {
    const char* error;
    ErrorKind kind;
  } cases[] = {
      {R"({"code":-32601,"message":"Method not found"})", ErrorKind::kUnsupported},
      {R"({"code":-32603,"message":"boom"})", ErrorKind::kOther},
      {R"("not even an object")", ErrorKind::kOther},
  };
  size_t n = 0;
  for (const Case& k : cases) {
    auto r = sendAsync();
    // The id is read back from the written request so each case answers whatever number it was
    // given.
    const Value id = *out.at(n++).find("id");
    requests.deliver(parsed(std::string(R"({"jsonrpc":"2.0","id":)") + json::write(id) +
                            R"(,"error":)" + k.error + "}"));
    Result<Value> got = r.get();
    ASSERT_FALSE(got) << k.error;
    EXPECT_TRUE(got.error().is(k.kind)) << k.error << ": " << got.error().message();
  }
}

// The input ends: the waiting request fails, and so does every later one
// without writing anything.
TEST_F(ClientRequestsTest, TheEndOfInputFailsEveryWait) {
  auto r = sendAsync();
  // Waits for the request to be written, so close() meets a send that is already waiting.
  out.at(0);
  requests.close();
  Result<Value> got = r.get();
  ASSERT_FALSE(got);
  auto later = requests.send(Context::background(), "x", Value(), 10s, out.writer());
  ASSERT_FALSE(later);
  // The later send fails at the closed check before writing, so the count stays at the single
  // first request.
  EXPECT_EQ(out.count(), 1u) << "nothing is sent once no answer can come";
}

TEST_F(ClientRequestsTest, AGivenUpRequestIsCancelledAtTheClient) {
  struct Case {
    const char* name;
    bool cancel;
    std::chrono::milliseconds limit;
    ErrorKind kind;
  } cases[] = {
      {"the call is cancelled", true, 10s, ErrorKind::kCancelled},
      {"no answer within the limit", false, 50ms, ErrorKind::kDeadlineExceeded},
  };
  // Each case writes two messages, the request and the cancellation notice, so n advances twice
  // per case.
  size_t n = 0;
  for (const Case& k : cases) {
    // Each case gets a fresh cancellable context; only the first cancels it, while the second
    // relies on its 50 ms limit.
    const Context ctx = Context::background().withCancel();
    auto r = sendAsync(ctx, k.limit);
    const Value id = *out.at(n++).find("id");
    if (k.cancel) ctx.cancel();
    Result<Value> got = r.get();
    ASSERT_FALSE(got) << k.name;
    EXPECT_TRUE(got.error().is(k.kind)) << k.name << ": " << got.error().message();
    const Value note = out.at(n++);
    EXPECT_EQ(note.find("method")->asString(), "notifications/cancelled") << k.name;
    EXPECT_EQ(*note.find("params")->find("requestId"), id) << k.name;
    EXPECT_FALSE(requests.waiting()) << k.name;
    // The given-up entry was erased, so a late answer with the same id is refused.
    EXPECT_FALSE(requests.deliver(parsed(std::string(R"({"jsonrpc":"2.0","id":)") +
                                         json::write(id) + R"(,"result":{}})")))
        << k.name << ": a late answer finds nobody";
  }
}

}  // namespace
}  // namespace oxel::mcp
