// Attacks on the listener that need POSIX to stage: the process out of
// descriptors, and the threads and memory a flood of connections costs.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "base/format.h"
#include "base/sysio.h"
#include "mcpserver/http.h"
#include "mcpserver/http_conn.h"
#include "mcpserver/http_test_util.h"

namespace oxel::mcp {
namespace {

using namespace testing_http;
using namespace std::chrono_literals;

// Raw loopback connections: no event loop of their own, one descriptor
// each, so that the test decides exactly how many the process holds.
class RawConnections {
 public:
  ~RawConnections() { closeAll(); }

  // Opens up to n connections; stops early when the process is out of
  // descriptors. Returns how many it holds.
  size_t open(uint16_t port, size_t n) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    while (fds_.size() < n) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) break;
      if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        break;
      }
      fds_.push_back(fd);
    }
    return fds_.size();
  }

  // Sends the bytes on every connection; false when one could not take
  // them all.
  bool sendAll(std::string_view bytes) {
    for (int fd : fds_) {
      for (size_t at = 0; at < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return false;
        at += static_cast<size_t>(n);
      }
    }
    return true;
  }

  // Closes the newest one; false when none is left.
  bool closeOne() {
    if (fds_.empty()) return false;
    ::close(fds_.back());
    fds_.pop_back();
    return true;
  }

  void closeAll() {
    for (int fd : fds_) ::close(fd);
    fds_.clear();
  }

 private:
  std::vector<int> fds_;
};

// Lowers the soft descriptor limit for one test and puts it back after.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t soft) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = soft;
    ok_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  bool ok_ = false;
};

size_t threadCount() {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)e;
    ++n;
  }
  return n;
}

// The process's resident memory in bytes.
size_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t total = 0, resident = 0;
  statm >> total >> resident;
  return resident * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

std::optional<Reply> pingOnNewConnection(uint16_t port, int id) {
  Client c(port);
  if (!c.connected()) return std::nullopt;
  return c.roundTrip(post(pingBody(id)));
}

// With every descriptor taken, accepting fails; the listener waits and
// tries again instead of ending the process, serves the connections it
// has meanwhile, and takes new ones once descriptors are free again.
TEST(HttpHostilePosix, OutOfDescriptorsTheServerWaitsAndGoesOn) {
#ifdef OXEL_SANITIZED
  // The sanitizers' runtime probes memory through a pipe of its own: out
  // of descriptors, it takes sound objects for bad ones.
  GTEST_SKIP() << "the sanitizer runtime needs descriptors itself";
#endif
  DescriptorLimit limit(256);
  ASSERT_TRUE(limit.ok());
  HttpLimits uncapped;
  uncapped.maxConnections = 1 << 20;  // the descriptors run out first
  TestServer s(uncapped);
  Client authorised(s.port());
  ASSERT_TRUE(authorised.roundTrip(post(pingBody(1))));

  RawConnections flood;
  const size_t held = flood.open(s.port(), 10000);
  EXPECT_LT(held, 256u) << "the limit was not reached";
  std::this_thread::sleep_for(300ms);  // the listener meets EMFILE meanwhile

  std::optional<Reply> r = authorised.roundTrip(post(pingBody(2)));
  ASSERT_TRUE(r) << "a connection it already had went unanswered";
  EXPECT_EQ(r->body, pongBody(2));

  // Free one descriptor at a time: each lets the listener accept one more
  // waiting connection with nothing to spare, which is where a connection
  // that needs descriptors of its own (an event loop, a thread's pipe)
  // fails to start.
  for (int i = 0; i < 8 && flood.closeOne(); ++i) {
    std::this_thread::sleep_for(150ms);
  }
  r = authorised.roundTrip(post(pingBody(4)));
  ASSERT_TRUE(r) << "the server stopped answering";
  EXPECT_EQ(r->body, pongBody(4));

  flood.closeAll();
  std::optional<Reply> fresh;
  for (int attempt = 0; attempt < 50 && !fresh; ++attempt) {
    fresh = pingOnNewConnection(s.port(), 3);
    if (!fresh) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(fresh) << "the listener never accepted again";
  EXPECT_EQ(fresh->body, pongBody(3));
}

// Connections cost no thread while they wait.
TEST(HttpHostilePosix, IdleConnectionsCostNoThreads) {
  TestServer s;
  ASSERT_TRUE(pingOnNewConnection(s.port(), 1));
  const size_t before = threadCount();
  RawConnections flood;
  ASSERT_EQ(flood.open(s.port(), 1000), 1000u);
  std::this_thread::sleep_for(500ms);  // every one accepted by now
  ASSERT_TRUE(pingOnNewConnection(s.port(), 2));
  EXPECT_LE(threadCount(), before + 2);
}

// Clients that send most of a header and leave never finish a request, so
// no large message hands their buffers back: closing them must. (A
// thousand such clients once left the server with a gigabyte resident.)
TEST(HttpHostilePosix, MemoryReturnsAfterAFloodOfUnfinishedHeaders) {
#ifdef OXEL_SANITIZED
  GTEST_SKIP() << "a sanitizer's allocator keeps freed memory back";
#endif
  sysio::init();  // the allocator settings the program runs with
  constexpr size_t kAllowed = 32 << 20;
  TestServer s;
  ASSERT_TRUE(pingOnNewConnection(s.port(), 1));
  const size_t idle = residentBytes();
  // As many as the descriptors allow, two a connection in this process,
  // and fewer than the connections without the token may hold.
  const size_t fds = sysio::descriptorLimit();
  const size_t n = std::min<size_t>(4000, fds > 300 ? (fds - 100) / 2 : 100);
  RawConnections flood;
  ASSERT_EQ(flood.open(s.port(), n), n);
  ASSERT_TRUE(flood.sendAll(cat("POST /mcp HTTP/1.1\r\nHost: x\r\nX-Pad: ",
                                std::string(kMaxHeaderBytes - 512, 'p'))));
  std::this_thread::sleep_for(1s);  // read by the server meanwhile
  const size_t peak = residentBytes();
  flood.closeAll();
  // The server notices the closings on its own threads: wait for the
  // memory a while rather than guess when they are done.
  size_t after = residentBytes();
  for (int i = 0; i < 30 && after > idle + kAllowed; ++i) {
    std::this_thread::sleep_for(100ms);
    after = residentBytes();
  }
  std::printf("%zu unfinished headers: resident %zu MB idle, %zu MB at the peak, %zu MB after\n",
              n, idle >> 20, peak >> 20, after >> 20);
  std::optional<Reply> r = pingOnNewConnection(s.port(), 2);
  ASSERT_TRUE(r) << "the server stopped serving";
  EXPECT_EQ(r->body, pongBody(2));
  if (peak < idle + 2 * kAllowed) {
    GTEST_SKIP() << "too few descriptors for a flood that tells";
  }
  EXPECT_LE(after, idle + kAllowed);
}

}  // namespace
}  // namespace oxel::mcp
