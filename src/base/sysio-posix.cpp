#include <errno.h>
#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <signal.h>
#include <sys/resource.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "base/format.h"
#include "base/sysio.h"

namespace oxel::sysio {

namespace {

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

class FdSource : public ByteSource {
 public:
  Result<size_t> read(char* buf, size_t n) override {
    for (;;) {
      const ssize_t got = ::read(STDIN_FILENO, buf, n);
      if (got >= 0) return static_cast<size_t>(got);
      if (errno != EINTR) return fail(cat("read stdin: ", std::strerror(errno)));
    }
  }
};

class FdSink : public ByteSink {
 public:
  bool write(std::string_view bytes) override {
    return writeAll(STDOUT_FILENO, bytes);
  }
};

// Each HTTP connection and each running script holds descriptors; the
// soft limit (often 1024) is a default for old programs, the hard one is
// what the administrator allows.
void raiseDescriptorLimit() {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur >= lim.rlim_max) {
    return;
  }
  lim.rlim_cur = lim.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &lim);  // refused: the old limit stays
}

}  // namespace

std::unique_ptr<ByteSource> stdinSource() {
  return std::make_unique<FdSource>();
}

std::unique_ptr<ByteSink> stdoutSink() {
  return std::make_unique<FdSink>();
}

Result<std::string> randomBytes(size_t n) {
  std::string out(n, '\0');
  size_t have = 0;
  while (have < n) {
    const ssize_t got = ::getrandom(out.data() + have, n - have, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(cat("getrandom: ", std::strerror(errno)));
    }
    have += static_cast<size_t>(got);
  }
  return out;
}

Result<std::string> readPrivateFile(const std::string& path, size_t maxBytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return fail(cat("open ", path, ": ", std::strerror(errno)));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st{};
  if (::fstat(fd, &st) != 0) return fail(cat("stat ", path, ": ", std::strerror(errno)));
  if (!S_ISREG(st.st_mode)) return fail(cat(path, " 不是普通文件"));
  if (st.st_uid != ::geteuid()) return fail(cat(path, " 的所有者不是当前用户"));
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(st.st_mode & 0777));
    return fail(cat(path, " 可被其他用户访问（权限 ", mode, "），请 chmod 600"));
  }
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(cat("read ", path, ": ", std::strerror(errno)));
    if (n == 0) return out;
    if (out.size() + static_cast<size_t>(n) > maxBytes) {
      return fail(cat(path, " 超过 ", maxBytes, " 字节"));
    }
    out.append(buf, static_cast<size_t>(n));
  }
}

namespace {

// Appends each record with as few writes as the system needs: with
// O_APPEND every write lands whole at the end of the file.
class LogFile final : public ByteSink {
 public:
  explicit LogFile(int fd) : fd_(fd) {}
  ~LogFile() override { ::close(fd_); }
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  bool write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

 private:
  int fd_;
};

}  // namespace

Result<std::unique_ptr<ByteSink>> openLog(const std::string& path) {
  // Without blocking: opening a FIFO to write would wait for a reader.
  const int fd = ::open(path.c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                        0600);
  if (fd < 0 && errno == ELOOP) return fail(cat(path, " 是符号链接，不经链接写日志"));
  if (fd < 0 && errno == ENXIO) return fail(cat(path, " 不是普通文件"));
  if (fd < 0) return fail(cat("open ", path, ": ", std::strerror(errno)));
  auto log = std::make_unique<LogFile>(fd);
  struct stat st{};
  if (::fstat(fd, &st) != 0) return fail(cat("stat ", path, ": ", std::strerror(errno)));
  if (!S_ISREG(st.st_mode)) return fail(cat(path, " 不是普通文件"));
  if (st.st_nlink > 1) return fail(cat(path, " 另有名称（硬链接），不写入"));
  if (st.st_uid != ::geteuid()) return fail(cat(path, " 的所有者不是当前用户"));
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0 && ::fchmod(fd, 0600) != 0) {
    return fail(cat("chmod 600 ", path, ": ", std::strerror(errno)));
  }
  return std::unique_ptr<ByteSink>(std::move(log));
}

void init() {
  // A peer that closed its end must turn writes into errors, not end us.
  ::signal(SIGPIPE, SIG_IGN);
#if defined(__GLIBC__)
  // A message of several megabytes passes through a few buffers of its size
  // (the line, the parsed tree, a tool's arguments). Reusing freed blocks
  // instead of mapping fresh pages for each, and keeping them a while,
  // makes such a message cost about a third less.
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
  // One arena for every thread: malloc_trim gives back the free top of the
  // main arena only, so blocks kept by per-thread arenas after a burst of
  // large requests would stay resident for good (heap::release). The
  // per-thread caches of small blocks still spare most of the locking.
  ::mallopt(M_ARENA_MAX, 1);
#endif
  raiseDescriptorLimit();
}

size_t descriptorLimit() {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) {
    return 0;
  }
  return static_cast<size_t>(lim.rlim_cur);
}

void writeStderr(std::string_view text) { writeAll(STDERR_FILENO, text); }

}  // namespace oxel::sysio
