// The Windows back end: every script runs in a warm interpreter where it
// can (the program users get on Windows), or, in the test build
// oxel-computer-cold that the suites run beside it, each in an interpreter
// of its own. The build says which (OXEL_COLD_SCRIPTS).
#include "app/backend.h"
#include "windows/windows_platform.h"

#ifndef OXEL_COLD_SCRIPTS
#error "OXEL_COLD_SCRIPTS comes from the build (src/app/CMakeLists.txt)"
#endif

namespace oxel::app {
namespace {

using computer::Platform;
using computer::ScriptMode;

constexpr ScriptMode kMode = OXEL_COLD_SCRIPTS ? ScriptMode::kCold : ScriptMode::kWarm;

class PowerShellBackEnd final : public BackEnd {
 public:
  Platform& desktop() override { return p_; }
  std::string_view appNameHint() const override { return "通常为不带 .exe 的进程名"; }
  void shutdown() override { p_.shutdown(); }

 private:
  computer::WindowsPlatform p_{kMode};
};

}  // namespace

std::unique_ptr<BackEnd> newProgramBackEnd() {
  return std::make_unique<PowerShellBackEnd>();
}

// Windows always has the user's desktop to serve on.
std::optional<OwnDesktopOffer> programOwnDesktop() { return std::nullopt; }

}  // namespace oxel::app
