// The Windows back end, every script run in a warm interpreter where it can (the
// program users get on Windows).
#include "computer/backend.h"
#include "windows/windows_platform.h"

namespace oxel::computer {
namespace {

class PowerShellBackEnd final : public BackEnd {
 public:
  platform& desktop() override { return p_; }
  void shutdown() override { p_.shutdown(); }

 private:
  windowsPlatform p_{ScriptMode::kWarm};
};

}  // namespace

std::unique_ptr<BackEnd> newProgramBackEnd() {
  return std::make_unique<PowerShellBackEnd>();
}

}  // namespace oxel::computer
