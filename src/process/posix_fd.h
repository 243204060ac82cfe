// What the POSIX implementation files of the process layer share: a file
// descriptor closed on scope exit, and the error of a failed system call.
#pragma once

#include <unistd.h>

#include <cstring>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "base/format.h"

namespace oxel::posix {

/// A file descriptor closed on scope exit; movable, not copyable.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept {
    reset(o.release());
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  /// Gives the descriptor up without closing it.
  int release() { return std::exchange(fd_, -1); }
  /// Closes the descriptor held, if any, and holds fd.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

/// "what: <the system's text for err>".
inline Error sysError(std::string_view what, int err) {
  return Error(cat(what, ": ", std::strerror(err)));
}

}  // namespace oxel::posix
