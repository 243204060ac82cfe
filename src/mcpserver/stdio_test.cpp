#include "mcpserver/stdio.h"

#include <gtest/gtest.h>

#include <deque>

namespace oxel::mcp {
namespace {

// Hands out the input in the given chunks, then the end (or an error).
class ChunkSource : public ByteSource {
 public:
  explicit ChunkSource(std::deque<std::string> chunks, bool failAtEnd = false)
      : chunks_(std::move(chunks)), failAtEnd_(failAtEnd) {}
  Result<size_t> read(char* buf, size_t n) override {
    if (chunks_.empty()) {
      if (failAtEnd_) return fail("disk on fire");
      return size_t{0};
    }
    std::string& c = chunks_.front();
    const size_t k = std::min(n, c.size());
    std::copy_n(c.data(), k, buf);
    c.erase(0, k);
    if (c.empty()) chunks_.pop_front();
    return k;
  }

 private:
  std::deque<std::string> chunks_;
  bool failAtEnd_;
};

class StringSink : public ByteSink {
 public:
  bool write(std::string_view b) override {
    ++writes;
    if (broken) return false;
    out.append(b);
    return true;
  }
  std::string out;
  int writes = 0;
  bool broken = false;
};

Server& testServer() {
  static Server s("t", "1");
  return s;
}

std::string run(std::deque<std::string> chunks, Status* st = nullptr) {
  ChunkSource src(std::move(chunks));
  StringSink sink;
  Status r = Serve(testServer(), Context::background(), src, sink);
  if (st != nullptr) *st = r;
  return sink.out;
}

const std::string kPong7 = R"({"jsonrpc":"2.0","id":7,"result":{}})" "\n";
const std::string kPing7 = R"({"id":7,"method":"ping"})";

TEST(Stdio, OneResponsePerLine) {
  Status st;
  EXPECT_EQ(run({kPing7 + "\n" + kPing7 + "\r\n"}, &st), kPong7 + kPong7);
  EXPECT_TRUE(st.has_value());
}

TEST(Stdio, LinesSplitAcrossReads) {
  EXPECT_EQ(run({"{\"id\":7,", "\"method\"", ":\"ping\"}\n{\"id\":7", ",\"method\":\"ping\"}\n"}),
            kPong7 + kPong7);
}

TEST(Stdio, LastLineWithoutLineFeedIsAnswered) {
  Status st;
  EXPECT_EQ(run({kPing7}, &st), kPong7);
  EXPECT_TRUE(st.has_value());
}

TEST(Stdio, BlankAndPartialLinesGetParseErrors) {
  const std::string out = run({"\n \n\r\n{\"id\":1,\"meth"});
  size_t lines = 0, errors = 0;
  for (size_t p = 0; (p = out.find('\n', p)) != std::string::npos; ++p) ++lines;
  for (size_t p = 0; (p = out.find("-32700", p)) != std::string::npos; ++p) ++errors;
  EXPECT_EQ(lines, 4u);
  EXPECT_EQ(errors, 4u);
}

TEST(Stdio, TwoRequestsOnOneLineIsOneError) {
  const std::string out = run({kPing7 + kPing7 + "\n"});
  EXPECT_NE(out.find("-32700"), std::string::npos);
  EXPECT_EQ(out.find('\n'), out.size() - 1);
}

TEST(Stdio, NotificationsWriteNothing) {
  EXPECT_EQ(run({"{\"method\":\"notifications/initialized\"}\n"}), "");
}

TEST(Stdio, LineLongerThanTheReadBuffer) {
  std::string big = R"({"id":7,"method":"ping","params":{"pad":")" +
                    std::string(3 * kReadBufferSize, 'x') + "\"}}\n";
  std::deque<std::string> chunks;
  for (size_t i = 0; i < big.size(); i += 100000) chunks.push_back(big.substr(i, 100000));
  EXPECT_EQ(run(chunks), kPong7);
}

TEST(Stdio, WriteFailuresAreIgnored) {
  ChunkSource src({kPing7 + "\n" + kPing7 + "\n"});
  StringSink sink;
  sink.broken = true;
  Status st = Serve(testServer(), Context::background(), src, sink);
  EXPECT_TRUE(st.has_value());
  EXPECT_EQ(sink.writes, 2);  // reading went on after the first failure
}

TEST(Stdio, ReadErrorAfterAnsweringWhatCame) {
  ChunkSource src({kPing7}, /*failAtEnd=*/true);
  StringSink sink;
  Status st = Serve(testServer(), Context::background(), src, sink);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(), "disk on fire");
  EXPECT_EQ(sink.out, kPong7);
}

}  // namespace
}  // namespace oxel::mcp
