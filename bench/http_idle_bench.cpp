// An authorised client's ping latency while thousands of unauthenticated
// connections sit idle (or trickle half a header) on `serve`, with the
// server's thread count and resident memory. Linux only (reads /proc).
// Usage: http_idle_bench PROGRAM [IDLE=5000] [PINGS=2000]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
const std::string kToken = "bench-token";

using oxel::testsupport::connectLoopback;
using oxel::testsupport::freeLoopbackPort;
using oxel::testsupport::procStatusField;

// One ping on a keep-alive connection; false when the answer did not come.
bool ping(int fd, int id) {
  const std::string body =
      R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"ping"})";
  const std::string req = "POST /mcp HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
                          kToken + "\r\nContent-Length: " + std::to_string(body.size()) +
                          "\r\n\r\n" + body;
  if (::write(fd, req.data(), req.size()) != static_cast<ssize_t>(req.size())) return false;
  std::string got;
  char buf[4096];
  for (;;) {
    const size_t head = got.find("\r\n\r\n");
    if (head != std::string::npos) {
      const size_t at = got.find("Content-Length: ");
      if (at != std::string::npos &&
          got.size() >= head + 4 + std::stoul(got.substr(at + 16))) {
        return true;
      }
    }
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    got.append(buf, static_cast<size_t>(n));
  }
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * v.size()))];
}

void raiseLimit() {
  rlimit lim{};
  ::getrlimit(RLIMIT_NOFILE, &lim);
  lim.rlim_cur = lim.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &lim);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PROGRAM [IDLE] [PINGS]\n", argv[0]);
    return 2;
  }
  const int idleCount = argc > 2 ? std::atoi(argv[2]) : 5000;
  const int pings = argc > 3 ? std::atoi(argv[3]) : 2000;
  raiseLimit();
  const uint16_t port = freeLoopbackPort();
  const std::string addr = "127.0.0.1:" + std::to_string(port);
  std::vector<char*> args{argv[1], const_cast<char*>("serve"), const_cast<char*>("--addr"),
                          const_cast<char*>(addr.c_str()), const_cast<char*>("--token"),
                          const_cast<char*>(kToken.c_str()), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  if (::posix_spawn(&pid, argv[1], &fa, nullptr, args.data(), environ) != 0) return 1;
  int client = -1;
  for (int i = 0; i < 200 && client < 0; ++i) {
    client = connectLoopback(port);
    if (client < 0) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  int one = 1;
  ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (client < 0 || !ping(client, 0)) return 1;
  const long threadsBefore = procStatusField(pid, "Threads");
  const long rssBefore = procStatusField(pid, "VmRSS");

  // Half send nothing, half trickle half a header: both wait on the
  // server's header limit.
  std::vector<int> idle;
  for (int i = 0; i < idleCount; ++i) {
    const int fd = connectLoopback(port);
    if (fd < 0) break;
    if (i % 2) (void)!::write(fd, "POST /mcp HTTP/1.1\r\n", 20);
    idle.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  std::vector<double> ms;
  for (int i = 1; i <= pings; ++i) {
    const auto t = Clock::now();
    if (!ping(client, i)) {
      std::fprintf(stderr, "ping %d unanswered\n", i);
      break;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
  }
  std::printf("idle connections held: %zu\n", idle.size());
  std::printf("server threads: %ld before, %ld with them\n", threadsBefore,
              procStatusField(pid, "Threads"));
  std::printf("server resident: %ld kB before, %ld kB with them\n", rssBefore,
              procStatusField(pid, "VmRSS"));
  if (!ms.empty()) {
    std::printf("authorised ping over %zu calls: p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
                ms.size(), percentile(ms, 0.5), percentile(ms, 0.99),
                *std::max_element(ms.begin(), ms.end()));
  }
  for (int fd : idle) ::close(fd);
  ::close(client);
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  return ms.size() == static_cast<size_t>(pings) ? 0 : 1;
}
