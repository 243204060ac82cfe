// The Linux back end: X11 for input, displays, captures, windows and the
// clipboard; AT-SPI for elements.
#include "app/backend.h"
#include "linux/linux_platform.h"

namespace oxel::app {
namespace {

using computer::Platform;

class X11BackEnd final : public BackEnd {
 public:
  Platform& desktop() override { return p_; }
  std::string_view appNameHint() const override { return "通常为进程的程序名"; }
  void shutdown() override { p_.shutdown(); }

 private:
  computer::LinuxPlatform p_;
};

}  // namespace

std::unique_ptr<BackEnd> newProgramBackEnd() {
  return std::make_unique<X11BackEnd>();
}

}  // namespace oxel::app
