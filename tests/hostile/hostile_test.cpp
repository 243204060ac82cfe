// The built program under load: what it keeps after large messages, on
// standard streams and over HTTP, and what idle connections cost it.
// Resident memory and threads are read from /proc/<pid>/status.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr size_t kEightMiB = 8 << 20;
constexpr long kAllowedGrowthKiB = 32 << 10;  // 32 MB
const std::string kToken = "hostile-token";

// A ping whose padding makes the whole message `size` bytes.
std::string paddedPing(int id, size_t size) {
  const std::string head =
      R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
      R"(,"method":"ping","params":{"pad":")";
  const std::string tail = R"("}})";
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

std::string pong(int id) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":{}})";
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Reads until `done` says the bytes are complete, the peer closes or the
// limit passes.
template <class Done>
bool readUntil(int fd, std::string& got, Done done, Clock::duration limit) {
  const auto end = Clock::now() + limit;
  char buf[65536];
  while (!done(got)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    got.append(buf, static_cast<size_t>(n));
  }
  return true;
}

// The program, started with its standard input and output on pipes.
class Program {
 public:
  explicit Program(const std::vector<std::string>& args) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv{const_cast<char*>(OXEL_PROGRAM)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, OXEL_PROGRAM, &fa, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~Program() {
    ::close(in_);
    ::close(out_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  pid_t pid() const { return pid_; }

  // One line out, its answer line back.
  std::optional<std::string> exchange(const std::string& line) {
    if (!writeAll(in_, line + "\n")) return std::nullopt;
    auto complete = [](const std::string& s) { return s.find('\n') != std::string::npos; };
    if (!readUntil(out_, pending_, complete, 30s)) return std::nullopt;
    const size_t nl = pending_.find('\n');
    std::string answer = pending_.substr(0, nl);
    pending_.erase(0, nl + 1);
    return answer;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string pending_;
};

using oxel::testsupport::connectLoopback;
using oxel::testsupport::freeLoopbackPort;
using oxel::testsupport::procStatusField;

// One POST on a fresh connection; the answer's body, or nothing.
std::optional<std::string> post(uint16_t port, const std::string& body) {
  const int fd = connectLoopback(port);
  if (fd < 0) return std::nullopt;
  const std::string req = "POST /mcp HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + kToken +
                          "\r\nConnection: close\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body;
  std::string got;
  const bool sent = writeAll(fd, req);
  readUntil(fd, got, [](const std::string&) { return false; }, 30s);  // to the close
  ::close(fd);
  const size_t at = got.find("\r\n\r\n");
  if (!sent || got.rfind("HTTP/1.1 200", 0) != 0 || at == std::string::npos) {
    return std::nullopt;
  }
  return got.substr(at + 4);
}

#ifdef OXEL_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// `serve` on a free loopback port, answering once it listens.
class HttpProgram {
 public:
  HttpProgram()
      : port_(freeLoopbackPort()),
        program_({"serve", "--addr", "127.0.0.1:" + std::to_string(port_), "--token", kToken}) {
    for (int i = 0; i < 200; ++i) {
      const int fd = connectLoopback(port_);
      if (fd >= 0) {
        ::close(fd);
        break;
      }
      std::this_thread::sleep_for(25ms);
    }
  }
  uint16_t port() const { return port_; }
  pid_t pid() const { return program_.pid(); }

 private:
  uint16_t port_;
  Program program_;
};

// After sixteen 8 MiB messages at once, the server's resident memory is
// back near its idle figure (it once kept several hundred megabytes).
TEST(Hostile, HttpMemoryReturnsAfterLargeMessages) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's allocator keeps freed memory back";
  HttpProgram server;
  ASSERT_GT(server.pid(), 0);
  ASSERT_EQ(post(server.port(), R"({"jsonrpc":"2.0","id":1,"method":"ping"})"), pong(1));
  const long idle = procStatusField(server.pid(), "VmRSS");
  std::vector<std::thread> clients;
  std::atomic<int> answered{0};
  for (int i = 0; i < 16; ++i) {
    clients.emplace_back([&, i] {
      if (post(server.port(), paddedPing(100 + i, kEightMiB)) == pong(100 + i)) ++answered;
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(answered.load(), 16);
  std::this_thread::sleep_for(300ms);
  const long after = procStatusField(server.pid(), "VmRSS");
  EXPECT_LE(after - idle, kAllowedGrowthKiB) << "idle " << idle << " kB, after " << after << " kB";
}

TEST(Hostile, StdioMemoryReturnsAfterLargeMessages) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's allocator keeps freed memory back";
  Program server({});
  ASSERT_GT(server.pid(), 0);
  ASSERT_EQ(server.exchange(R"({"jsonrpc":"2.0","id":1,"method":"ping"})"), pong(1));
  const long idle = procStatusField(server.pid(), "VmRSS");
  for (int i = 0; i < 16; ++i) {
    ASSERT_EQ(server.exchange(paddedPing(100 + i, kEightMiB)), pong(100 + i)) << i;
  }
  // The memory goes back after the answer is written and before the next
  // line is read: one more exchange orders the reading after it.
  ASSERT_EQ(server.exchange(R"({"jsonrpc":"2.0","id":2,"method":"ping"})"), pong(2));
  const long after = procStatusField(server.pid(), "VmRSS");
  EXPECT_LE(after - idle, kAllowedGrowthKiB) << "idle " << idle << " kB, after " << after << " kB";
}

// Idle connections cost the server no thread: its thread count stays where
// it was with two thousand of them open (it was one thread each).
TEST(Hostile, IdleConnectionsCostTheServerNoThreads) {
  HttpProgram server;
  ASSERT_GT(server.pid(), 0);
  ASSERT_EQ(post(server.port(), R"({"jsonrpc":"2.0","id":1,"method":"ping"})"), pong(1));
  const long before = procStatusField(server.pid(), "Threads");
  std::vector<int> idle;
  for (int i = 0; i < 2000; ++i) {
    const int fd = connectLoopback(server.port());
    ASSERT_GE(fd, 0) << i;
    idle.push_back(fd);
  }
  EXPECT_EQ(post(server.port(), R"({"jsonrpc":"2.0","id":2,"method":"ping"})"), pong(2));
  EXPECT_LE(procStatusField(server.pid(), "Threads"), before + 2);
  for (int fd : idle) ::close(fd);
}

}  // namespace
