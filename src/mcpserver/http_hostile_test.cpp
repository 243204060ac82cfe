// Clients that try to tie the listener up: stalls at every stage of a
// request, floods of idle connections, clients that never read. The
// limits are shortened to a second so that each attack ends quickly.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "base/format.h"
#include "mcpserver/http.h"
#include "mcpserver/http_test_util.h"

namespace oxel::mcp {
namespace {

using namespace testing_http;
using namespace std::chrono_literals;

const std::string kBlock =
    R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"block"}})";
const std::string kBig =
    R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"name":"big"}})";
const std::string kAuth = cat("Authorization: Bearer ", kToken, "\r\n");

constexpr HttpLimits kShort{.header = 1s, .idle = 1s, .progress = 1s};

// How a client gets its connection to the point where it stalls.
struct StallCase {
  std::string name;
  std::function<void(Client&)> stallAfter;
};

void answered(Client& c, std::string_view request, int status) {
  std::optional<Reply> r = c.roundTrip(request);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, status);
  ASSERT_TRUE(r->keepAlive);
}

class HttpHostileStall : public testing::TestWithParam<StallCase> {};

// Each of these once held its connection open for as long as the client
// liked, around the header limit.
TEST_P(HttpHostileStall, EndsTheConnection) {
  TestServer s(kShort);
  Client c(s.port());
  ASSERT_NO_FATAL_FAILURE(GetParam().stallAfter(c));
  EXPECT_TRUE(c.closedWithin(4s));
  // The listener itself is untouched.
  Client next(s.port());
  std::optional<Reply> r = next.roundTrip(post(pingBody(1)));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, pongBody(1));
}

INSTANTIATE_TEST_SUITE_P(
    Table, HttpHostileStall,
    testing::Values(
        StallCase{"NothingSent", [](Client&) {}},
        StallCase{"HalfAHeader",
                  [](Client& c) {
                    ASSERT_TRUE(c.send("POST /mcp HTTP/1.1\r\nHost: x\r\n"));
                  }},
        StallCase{"IdleAfterAnUnauthorisedAnswer",
                  [](Client& c) {
                    answered(c, request("POST", "/mcp", pingBody(1)), 401);
                  }},
        StallCase{"IdleAfterANotFound",
                  [](Client& c) {
                    answered(c, request("GET", "/elsewhere", ""), 404);
                  }},
        StallCase{"IdleAfterAServedRequest",
                  [](Client& c) { answered(c, post(pingBody(1)), 200); }},
        StallCase{"BodyShorterThanItsLength",
                  [](Client& c) {
                    ASSERT_TRUE(c.send(cat("POST /mcp HTTP/1.1\r\nHost: x\r\n",
                                           kAuth,
                                           "Content-Length: 100\r\n\r\n{\"jsonrpc\"")));
                  }},
        StallCase{"ContinueAskedBodyNeverSent",
                  [](Client& c) {
                    ASSERT_TRUE(c.send(cat("POST /mcp HTTP/1.1\r\nHost: x\r\n",
                                           kAuth,
                                           "Expect: 100-continue\r\n"
                                           "Content-Length: 100\r\n\r\n")));
                  }}),
    [](const auto& info) { return info.param.name; });

// The progress limit is per read: a slow body that keeps coming is read to
// its end however long it takes in all.
TEST(HttpHostile, SlowButSteadyBodyIsRead) {
  TestServer s(kShort);
  Client c(s.port());
  const std::string body = pingBody(5);
  ASSERT_TRUE(c.send(cat("POST /mcp HTTP/1.1\r\nHost: x\r\n", kAuth,
                         "Content-Length: ", body.size(), "\r\n\r\n")));
  const size_t piece = body.size() / 6 + 1;
  for (size_t at = 0; at < body.size(); at += piece) {
    std::this_thread::sleep_for(400ms);  // 2.4 s in all, 0.4 s per piece
    ASSERT_TRUE(c.send(std::string_view(body).substr(at, piece)));
  }
  std::optional<Reply> r = c.receive();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, pongBody(5));
}

// A client that asks for a large answer and never reads it: once the
// socket buffers are full the write stops moving, and the connection ends.
TEST(HttpHostile, ClientThatNeverReadsIsClosed) {
  TestServer s(kShort);
  Client c(s.port());
  ASSERT_TRUE(c.send(post(kBig)));
  std::this_thread::sleep_for(3s);
  // Reading now drains what the buffers held; an answer still being
  // written would take all of its bytes and keep the connection open.
  EXPECT_TRUE(c.closedWithin(5s));
}

// The limits are for waiting clients: a call may run longer than all of
// them, and its client gets the answer.
TEST(HttpHostile, RunningCallOutlivesEveryLimit) {
  TestServer s(kShort);
  Client c(s.port());
  ASSERT_TRUE(c.send(post(kBlock)));
  ASSERT_TRUE(s.gate.waitEntered(1));
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(s.gate.running(), 1) << "the call was cut";
  s.gate.release();
  std::optional<Reply> r = c.receive();
  ASSERT_TRUE(r);
  EXPECT_NE(r->body.find("released"), std::string::npos);
}

// Bytes sent while a call runs once switched the disconnect watch off.
TEST(HttpHostile, ClientLeavingAfterSendingMoreStillCancelsItsCall) {
  TestServer s;
  {
    Client c(s.port());
    ASSERT_TRUE(c.send(post(kBlock)));
    ASSERT_TRUE(s.gate.waitEntered(1));
    ASSERT_TRUE(c.send("P"));  // the start of a next request
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(s.gate.running(), 1);
  }
  EXPECT_TRUE(s.gate.waitCancelled(1)) << "the call outlived its client";
}

// What a client sends ahead during a call is kept up to a bound; past it
// the answer still comes, and then the connection ends.
TEST(HttpHostile, SendingTooMuchAheadEndsTheConnectionAfterTheAnswer) {
  TestServer s;
  Client c(s.port());
  ASSERT_TRUE(c.send(post(kBlock)));
  ASSERT_TRUE(s.gate.waitEntered(1));
  ASSERT_TRUE(c.send(std::string(3 << 20, ' ')));
  std::this_thread::sleep_for(500ms);  // read off the socket meanwhile
  EXPECT_EQ(s.gate.running(), 1);
  s.gate.release();
  std::optional<Reply> r = c.receive();
  ASSERT_TRUE(r);
  EXPECT_NE(r->body.find("released"), std::string::npos);
  EXPECT_FALSE(r->keepAlive);
  EXPECT_TRUE(c.closedWithin(5s));
}

// Connections over the cap are closed at once; a slot that frees up is
// taken by the next client.
TEST(HttpHostile, ConnectionsOverTheCapAreClosed) {
  HttpLimits capped;
  capped.maxConnections = 4;
  TestServer s(capped);
  std::vector<std::unique_ptr<Client>> held;
  for (int i = 0; i < 4; ++i) {
    held.push_back(std::make_unique<Client>(s.port()));
    ASSERT_TRUE(held.back()->roundTrip(post(pingBody(i)))) << i;
  }
  Client over(s.port());
  EXPECT_TRUE(over.closedWithin(2s));
  held.front()->close();
  std::optional<Reply> r;
  for (int attempt = 0; attempt < 40 && !r; ++attempt) {
    Client next(s.port());
    r = next.roundTrip(post(pingBody(7)));
    if (!r) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(r) << "the freed slot was never reused";
  EXPECT_EQ(r->body, pongBody(7));
  EXPECT_TRUE(held.back()->roundTrip(post(pingBody(8))));
}

// Hundreds of idle connections in every early state: an authorised client
// beside them is answered on each request.
TEST(HttpHostile, IdleFloodDoesNotLockOutAnAuthorisedClient) {
  TestServer s;
  std::vector<std::unique_ptr<Client>> flood;
  for (int i = 0; i < 400; ++i) {
    auto c = std::make_unique<Client>(s.port());
    ASSERT_TRUE(c->connected()) << i;
    if (i % 3 == 1) {
      ASSERT_TRUE(c->send("POST /mcp HTTP/1.1\r\nHost: x\r\n"));
    }
    if (i % 3 == 2) {
      ASSERT_TRUE(c->roundTrip(request("POST", "/mcp", pingBody(i))));
    }
    flood.push_back(std::move(c));
  }
  Client authorised(s.port());
  for (int i = 0; i < 50; ++i) {
    std::optional<Reply> r = authorised.roundTrip(post(pingBody(i)));
    ASSERT_TRUE(r) << i;
    EXPECT_EQ(r->body, pongBody(i));
  }
}

}  // namespace
}  // namespace oxel::mcp
