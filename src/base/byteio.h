// Byte streams as the transports and the OS helpers see them: a source to
// read from and a sink to write to, so that tests can substitute either.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/error.h"

namespace oxel {

/// Where bytes come from. read() returns the bytes read, 0 at the end.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /// Reads up to n bytes into buf; 0 means the end of input.
  virtual Result<size_t> read(char* buf, size_t n) = 0;
};

/// Where bytes go. Failures are reported; what to do about them is the
/// caller's choice.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  /// Writes all bytes; false on failure.
  virtual bool write(std::string_view bytes) = 0;
};

}  // namespace oxel
