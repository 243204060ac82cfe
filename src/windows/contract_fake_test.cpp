// The platform contract against the fake interpreter's desktop: notepad
// (pid 4242) with its edit box, its save button and a status text; Code
// (pid 77) runs without a window.
#include "computer/platform_contract.h"
#include "windows/fakedesktop_test.h"

namespace oxel::computer {
namespace {

// The fake desktop of the Windows tests, opened for one contract case.
class FakeDesktopEnv final : public fakedesktop::FakeDesktop {
 public:
  FakeDesktopEnv() { SetUp(); }
  ~FakeDesktopEnv() override { TearDown(); }
  void TestBody() override {}
  WindowsPlatform& platform() { return p_; }
  bool pressed() const { return !logged("press").empty(); }
};

class FakeDesk final : public contract::Desk {
 public:
  Platform& platform() override { return env_.platform(); }
  int64_t pid() const override { return 4242; }
  int64_t windowlessPid() const override { return 77; }
  contract::Named pressable() const override { return {"Button", "保存"}; }
  contract::Named actionless() const override { return {"Text", "status"}; }
  contract::Named editable() const override { return {"Edit", "文本编辑器"}; }
  contract::Named valueless() const override { return {"Button", "保存"}; }
  bool sawPressed(const contract::Named&) override { return env_.pressed(); }

 private:
  FakeDesktopEnv env_;
};

struct OpenFakeDesktop {
  static std::unique_ptr<contract::Desk> open() { return std::make_unique<FakeDesk>(); }
};

}  // namespace

namespace contract {
INSTANTIATE_TYPED_TEST_SUITE_P(Windows, PlatformContract, OpenFakeDesktop);
}  // namespace contract
}  // namespace oxel::computer
