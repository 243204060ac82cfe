// The top-level windows of the desktop as X sees them: which client
// windows exist, whose they are, which one is active, and bringing one to
// the front. With a window manager the EWMH properties answer; without one
// the root's children do.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/context.h"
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

/// A window property as stored: its type (None when the window has no
/// such property), format and data. Format-32 data holds one C long per
/// item, as Xlib hands it out.
struct Property {
  ::Atom type = 0;
  int format = 0;
  unsigned long items = 0;
  std::string data;
  bool more = false;  // the property holds more than the limit read
};

/// Reads the property, deleting it afterwards when asked, up to `limit`
/// bytes (about: X counts in 4-byte units); past it, `more` is set, data
/// holds only the start and the property stays. A window that does not
/// exist reads as no property (its error is left on the connection for the
/// caller's next sync).
Property readProperty(const Connection& c, ::Window w, ::Atom name,
                      bool remove = false, size_t limit = size_t{0x1fffffff} * 4);

/// The items of a format-32 property (window ids, cardinals, atoms); none
/// for any other format.
std::vector<unsigned long> longs(const Property& p);

/// The mapped client windows, bottom to top in stacking order. With a
/// window manager: the windows it manages (_NET_CLIENT_LIST_STACKING),
/// iconified ones included, since their applications still show them.
/// Without one: the root's viewable children that are not override-
/// redirect (menus, tooltips) and larger than the 1×1 helpers toolkits
/// make. A window that vanishes while it is read is left out.
Result<std::vector<TopLevel>> topLevels(const Connection& c);

/// Whether an EWMH window manager runs (_NET_SUPPORTING_WM_CHECK names a
/// live window that names itself).
bool hasWindowManager(const Connection& c);

/// The client window that is active (has the focus), or 0.
::Window activeWindow(const Connection& c);

/// Brings the window to the front and gives it the focus, then waits
/// (at most a second, and not past the context) until it is the active
/// window; fails when it does not become so, with kNotFound when the
/// window does not exist.
Status activate(const Context& ctx, const Connection& c, ::Window w);

/// activate() without a context of the call.
Status activate(const Connection& c, ::Window w);

}  // namespace oxel::computer::x11
