// A desktop of the server's own, for a machine without one: a private X
// server (Xvfb), a session message bus through which applications find
// the accessibility bus, and a window manager when one is installed. The
// server's process and everything it starts from then on (the
// applications an agent activates) run inside it; all of it ends with
// the desktop, whichever way the server ends.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.h"
#include "linux/desktop_process.h"

namespace oxel::computer {

struct DesktopSize {
  int width = 1920;
  int height = 1080;
  bool operator==(const DesktopSize&) const = default;
};

/// The size written as WxH ("1280x800"): decimal digits only, each side
/// within 64..8192 pixels.
Result<DesktopSize> parseDesktopSize(std::string_view text);

/// The Debian packages of the programs the desktop needs that cannot be
/// found (on PATH, or for the accessibility bus its D-Bus service file),
/// in a fixed order; empty when all are there. The window manager is
/// optional and never listed.
std::vector<std::string> missingDesktopPackages();

class VirtualDesktop {
 public:
  /// Called at most once, on a thread of the desktop's own, when the X
  /// server or the message bus ended by itself; the rest of the desktop
  /// has been ended by then.
  using LostFn = std::function<void(const Error&)>;

  /// Starts the desktop and points this process's environment at it
  /// (DISPLAY, XAUTHORITY, DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR), so
  /// that every program started afterwards runs there. Call from the
  /// thread that lives as long as the server (the desktop's programs die
  /// with it), before other threads read the environment. Fails with one
  /// line naming the missing packages when programs are missing.
  static Result<std::unique_ptr<VirtualDesktop>> start(DesktopSize size, LostFn onLost);

  /// Ends it (end()).
  ~VirtualDesktop();
  VirtualDesktop(const VirtualDesktop&) = delete;
  VirtualDesktop& operator=(const VirtualDesktop&) = delete;

  /// Ends every process of the desktop, the applications started inside
  /// it included, and removes its files. Safe from any thread, any number
  /// of times.
  void end();

  /// The X display's name (":N").
  const std::string& display() const { return display_; }
  /// Whether a window manager runs on it.
  bool managed() const { return wm_.has_value(); }

 private:
  VirtualDesktop(std::string runtime, LostFn onLost);
  Status startX(DesktopSize size);
  Status startBus();
  Status startWindowManager();
  void watch();
  void endLocked();

  std::string runtime_;  // the private runtime folder, mode 700
  std::string display_;
  LostFn onLost_;
  std::optional<DesktopProcess> x_, bus_, wm_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool ended_ = false;
  bool lost_ = false;  // the watcher saw the desktop die and left
  std::thread watcher_;
};

}  // namespace oxel::computer
