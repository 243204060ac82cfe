// The platform contract on the live test desktop, against the project's
// test application.
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "computer/platform_contract.h"
#include "desktop_app.h"
#include "linux/linux_platform.h"

namespace oxel::computer {
namespace {

using desktoptest::eventually;

std::string tempLog() {
  char name[] = "/tmp/oxel-contract-XXXXXX";
  const int fd = mkstemp(name);
  if (fd >= 0) close(fd);
  return name;
}

class TestAppDesk final : public contract::Desk {
 public:
  TestAppDesk() {
    // The tree fills in after the window shows.
    eventually([&] {
      auto r = p_.dumpElements(Context::background(), pid(), dumpLimits(0));
      return r && std::ranges::any_of(*r, [](const auto& n) {
        return n->role == "Button" && n->name == "Press me";
      });
    });
  }
  ~TestAppDesk() override { std::remove(log_.c_str()); }

  Platform& platform() override { return p_; }
  int64_t pid() const override { return app_.pid(); }
  int64_t windowlessPid() const override { return getpid(); }
  contract::Named pressable() const override { return {"Button", "Press me"}; }
  // A menu bar offers no action of its own (its menus do).
  contract::Named actionless() const override { return {"MenuBar", ""}; }
  contract::Named editable() const override { return {"Edit", "Name"}; }
  contract::Named valueless() const override { return {"Button", "Press me"}; }
  bool sawPressed(const contract::Named& e) override {
    return eventually([&] {
      auto lines = desktoptest::fileLines(log_);
      return std::ranges::find(lines, "clicked " + e.name) != lines.end();
    });
  }

 private:
  const std::string log_ = tempLog();
  desktoptest::App app_{{desktoptest::testAppPath(), "--log", log_}};
  LinuxPlatform p_;
};

struct OpenTestApp {
  static std::unique_ptr<contract::Desk> open() { return std::make_unique<TestAppDesk>(); }
};

}  // namespace

namespace contract {
INSTANTIATE_TYPED_TEST_SUITE_P(Linux, PlatformContract, OpenTestApp);
}  // namespace contract
}  // namespace oxel::computer
