// Files on POSIX systems, through the raw calls so that creation can be
// exclusive, owner-only and refuse links.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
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
