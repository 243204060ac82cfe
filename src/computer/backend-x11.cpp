// The Linux back end: X11 for input, displays, captures, windows and the
// clipboard; AT-SPI for elements.
#include "computer/backend.h"
#include "linux/linux_platform.h"

namespace oxel::computer {
namespace {

class X11BackEnd final : public BackEnd {
 public:
  platform& desktop() override { return p_; }
  void shutdown() override { p_.shutdown(); }

 private:
  linuxPlatform p_;
};

}  // namespace

std::unique_ptr<BackEnd> newProgramBackEnd() {
  return std::make_unique<X11BackEnd>();
}

}  // namespace oxel::computer
