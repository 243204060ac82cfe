// Reading the pixels of a rectangle of a window or pixmap from the X
// server as RGB: through a shared memory segment when the server can
// attach one (same machine), else through the caller's connection.
#pragma once

#include "linux/png.h"
#include "linux/xconn.h"

namespace oxel::computer::x11 {

/// A rectangle in the coordinates of some drawable.
struct Rect {
  int64_t x = 0, y = 0, w = 0, h = 0;
};

/// The part of r inside a w x h area at the origin (w or h 0 when none).
Rect clip(Rect r, int64_t w, int64_t h);

/// What is drawn: a window or pixmap, the visual whose channel masks its
/// pixels follow and its depth.
struct Source {
  ::Drawable drawable = 0;
  ::Visual* visual = nullptr;
  int depth = 0;
};

/// The pixels of r, which must lie inside the drawable. The drawable may
/// belong to any connection, as long as the server has made it already.
/// Fails with ErrorKind::kUnsupported for a visual other than TrueColor or
/// DirectColor.
Result<RgbImage> grab(const Connection& c, const Source& s, Rect r);

}  // namespace oxel::computer::x11
