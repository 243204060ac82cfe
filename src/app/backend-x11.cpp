// The Linux back end: X11 for input, displays, captures, windows and the
// clipboard; AT-SPI for elements. Without a display it can make its own
// (a virtual desktop).
#include "app/backend.h"
#include "linux/linux_platform.h"
#include "linux/xsession.h"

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

class X11OwnDesktop final : public OwnDesktop {
 public:
  explicit X11OwnDesktop(std::unique_ptr<computer::VirtualDesktop> d) : d_(std::move(d)) {}
  void end() override { d_->end(); }

 private:
  std::unique_ptr<computer::VirtualDesktop> d_;
};

Result<computer::DesktopSize> sizeOf(const std::optional<std::string>& text) {
  if (!text) return computer::DesktopSize{};
  return computer::parseDesktopSize(*text);
}

Status checkSize(const std::optional<std::string>& text) {
  auto s = sizeOf(text);
  if (!s) return fail(s.error());
  return {};
}

Result<std::unique_ptr<OwnDesktop>> startDesktop(const std::optional<std::string>& text,
                                                 DesktopLostFn onLost) {
  auto size = sizeOf(text);
  if (!size) return fail(size.error());
  auto d = computer::VirtualDesktop::start(*size, std::move(onLost));
  if (!d) return fail(d.error());
  return std::make_unique<X11OwnDesktop>(std::move(*d));
}

}  // namespace

std::unique_ptr<BackEnd> newProgramBackEnd() {
  return std::make_unique<X11BackEnd>();
}

std::optional<OwnDesktopOffer> programOwnDesktop() {
  return OwnDesktopOffer{checkSize, startDesktop};
}

}  // namespace oxel::app
