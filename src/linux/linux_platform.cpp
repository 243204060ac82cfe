#include "linux/linux_platform.h"

#include "linux/atspi.h"
#include "linux/clipboard.h"

namespace oxel::computer {

LinuxPlatform::LinuxPlatform(atspi::Fetch how) : fetch_(how) {}

LinuxPlatform::~LinuxPlatform() { shutdown(); }

void LinuxPlatform::shutdown() {
  {
    std::lock_guard lock(clipboardMu_);
    clipboard_.reset();
  }
  std::lock_guard lock(atspiMu_);
  atspi_.reset();
}

}  // namespace oxel::computer
