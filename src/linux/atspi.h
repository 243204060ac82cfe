// The AT-SPI session of the program: libatspi initialised once, the
// applications of the accessibility registry found by process id.
#pragma once

namespace oxel::computer::atspi {

/// libatspi's state for this program. libatspi is not thread-safe: the
/// platform holds its lock around every use.
class Session {
 public:
  virtual ~Session() = default;
};

}  // namespace oxel::computer::atspi
