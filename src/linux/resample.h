// Shrinking a capture to fit the screenshot limits: an area-averaging
// filter, each output pixel the mean of the input area it covers, so thin
// strokes of text fade rather than vanish.
#pragma once

#include "computer/image_budget.h"
#include "linux/png.h"

namespace oxel::computer {

/// The image shrunk to `size` (each side at most the image's own and at
/// least 1). A size equal to the image's gives a copy.
RgbImage shrinkArea(const RgbImage& image, PixelSize size);

}  // namespace oxel::computer
