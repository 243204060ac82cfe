// Where the element layer's windows are on the screen, as X sees them: the
// client windows, the X window of an accessible window and the rectangle
// its row carries, how far a toolkit's element rectangles are from the
// screen's, and the rows of windows that have no element tree.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "computer/platform.h"
#include "linux/atspi.h"
#include "linux/toplevels.h"

namespace oxel::computer::placement {

using atspi::Rect;

/// The client windows X knows; none when X cannot say (the header rows
/// then carry window id 0).
std::vector<x11::TopLevel> clientWindows();

/// The windows of the process among them, in their order.
std::vector<x11::TopLevel> ofProcess(const std::vector<x11::TopLevel>& tops, int64_t pid);

/// The X window of a window row and of the window list, and the rectangle
/// they carry: the X window's when one matched, because a window capture
/// is of that window and its pixel (0,0) must be the row's corner (the
/// accessible window's extents include a manager's frame, and a
/// client-side decorated window's X window its shadows); the accessible
/// window's otherwise.
struct RowWindow {
  int64_t id = 0;
  Rect rect;
};

RowWindow rowWindow(const std::vector<x11::TopLevel>& tops, int64_t pid,
                    std::string_view title, const Rect& accessible);

/// How far a window's element rectangles are from the screen's.
struct Offset {
  int64_t dx = 0, dy = 0;
  Rect apply(const Rect& r) const { return {r.x + dx, r.y + dy, r.w, r.h}; }
};

/// The offset of the elements of an accessible window at `accessible` on
/// the screen whose X window is `x`. Toolkits report screen coordinates,
/// except GTK 4, which measures from its own window and so puts that
/// window at 0,0 wherever X shows it: its rectangles move by the X
/// window's corner plus the toolkit's frame around the content
/// (_GTK_FRAME_EXTENTS, else the X window's surplus over the accessible
/// window, split evenly). Asked once per window.
Offset windowOffset(const RowWindow& x, const Rect& accessible);

/// The header rows of windows X knows and the accessibility bus does not:
/// title, rectangle and window id, marked as having no element tree; at
/// most `limits.maxRows` (one at least).
NodeList xRows(const std::vector<x11::TopLevel>& mine, DumpLimits limits);

}  // namespace oxel::computer::placement
