// The top-level windows of the desktop as X sees them: which client
// windows exist, whose they are, which one is active, and bringing one to
// the front. With a window manager the EWMH properties answer; without one
// the root's children do.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "linux/xconn.h"

namespace oxel::computer::x11 {

/// One client window (the application's own window, not a manager's
/// frame).
struct TopLevel {
  ::Window id = 0;
  int64_t pid = 0;    // _NET_WM_PID; 0 when the window does not say
  std::string title;  // _NET_WM_NAME, else WM_NAME
  int64_t x = 0, y = 0, w = 0, h = 0;  // in root coordinates
  bool operator==(const TopLevel&) const = default;
};

/// The mapped client windows, bottom to top in stacking order.
Result<std::vector<TopLevel>> topLevels(const Connection& c);

/// The client window that is active (has the focus), or 0.
::Window activeWindow(const Connection& c);

/// Brings the window to the front and gives it the focus.
Status activate(const Connection& c, ::Window w);

}  // namespace oxel::computer::x11
