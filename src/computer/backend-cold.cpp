// The Windows back end, every script run cold, in an interpreter of its own (a test
// build, oxel-computer-cold, that the suites run beside the warm one).
#include "computer/backend.h"
#include "windows/windows_platform.h"

namespace oxel::computer {
namespace {

class PowerShellBackEnd final : public BackEnd {
 public:
  platform& desktop() override { return p_; }
  void shutdown() override { p_.shutdown(); }

 private:
  windowsPlatform p_{ScriptMode::kCold};
};

}  // namespace

std::unique_ptr<BackEnd> newProgramBackEnd() {
  return std::make_unique<PowerShellBackEnd>();
}

}  // namespace oxel::computer
