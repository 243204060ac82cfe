// Files on POSIX systems, through the raw calls so that creation can be
// exclusive, owner-only and refuse links.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <utility>

#include "process/files.h"
#include "process/posix_fd.h"

#include "base/format.h"

namespace oxel::files {

using posix::Fd;
using posix::sysError;

std::string tempDir() {
  const char* d = std::getenv("TMPDIR");
  std::string dir = d != nullptr && *d != '\0' ? d : "/tmp";
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::optional<std::string> systemFallback(std::string_view, std::string_view) {
  return std::nullopt;
}

Result<Held> holdForReading(const std::string&) { return Held(); }

Result<bool> createNewFile(const std::string& path, std::string_view content) {
  int fd;
  do {
    fd = ::open(path.c_str(),
                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    return fail(sysError(cat("create ", path), errno));
  }
  Fd file(fd);
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Error e = sysError(cat("write ", path), n < 0 ? errno : EIO);
      file.reset();
      ::unlink(path.c_str());
      return fail(e);
    }
    done += static_cast<size_t>(n);
  }
  if (::close(file.release()) != 0) {
    Error e = sysError(cat("close ", path), errno);
    ::unlink(path.c_str());
    return fail(e);
  }
  return true;
}

namespace {

// The open folder as a hold: the lock goes when the descriptor closes, and
// the system closes it when the process ends, however it ends.
Held holdOf(Fd dir) {
  return Held(reinterpret_cast<void*>(static_cast<intptr_t>(dir.release())),
              [](void* fd) { ::close(static_cast<int>(reinterpret_cast<intptr_t>(fd))); });
}

Fd openDir(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return Fd(fd);
}

bool lockNow(int fd) {
  int r;
  do {
    r = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  return r == 0;
}

}  // namespace

int64_t processId() { return ::getpid(); }

Result<std::optional<Held>> createHeldDir(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0) {
    if (errno == EEXIST) return std::nullopt;
    return fail(sysError(cat("create ", path), errno));
  }
  Fd dir = openDir(path);
  // Gone or locked already: a sweep by another process took it first.
  if (!dir.valid()) return std::nullopt;
  if (!lockNow(dir.get())) {
    if (errno == EWOULDBLOCK) return std::nullopt;
    // A file system without locks: the folder is used unheld, and a sweep,
    // which cannot lock it either, leaves it alone.
  }
  struct stat held {}, named {};
  if (::fstat(dir.get(), &held) != 0 || ::lstat(path.c_str(), &named) != 0 ||
      held.st_ino != named.st_ino || held.st_dev != named.st_dev) {
    return std::nullopt;  // removed by that sweep between the two calls
  }
  // Exactly owner-only, whatever the umask.
  if (::fchmod(dir.get(), 0700) != 0) return fail(sysError(cat("chmod ", path), errno));
  return holdOf(std::move(dir));
}

std::optional<Held> takeAbandonedDir(const std::string& path, int64_t) {
  // The lock alone tells: a process number may name a newer process (reuse)
  // or, seen from another process namespace (a sandbox sharing /tmp), no
  // process at all, while the lock goes exactly when its holder ends.
  Fd dir = openDir(path);
  if (!dir.valid()) return std::nullopt;
  struct stat st {};
  if (::fstat(dir.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    return std::nullopt;
  }
  if (!lockNow(dir.get())) return std::nullopt;
  return holdOf(std::move(dir));
}

Status removeTree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) return fail(sysError(cat("remove ", path), ec.value()));
  return {};
}

Result<std::string> readFile(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(sysError(cat("open ", path), errno));
  Fd file(fd);
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(sysError(cat("read ", path), errno));
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  return data;
}

Status removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) {
    return fail(sysError(cat("remove ", path), errno));
  }
  return {};
}

}  // namespace oxel::files
