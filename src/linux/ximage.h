// Pixels as the X server hands them over (a ZPixmap image of a TrueColor
// visual) turned into 8-bit RGB, whatever the channel masks, pixel size
// and byte order. Pure: no connection needed.
#pragma once

#include <cstdint>
#include <span>

#include "base/error.h"
#include "linux/png.h"

namespace oxel::computer::x11 {

/// How an image holds its pixels: the XImage's pixel size, row stride and
/// byte order, and the channel masks of the visual it came from.
struct PixelLayout {
  int bitsPerPixel = 32;     // 8, 16, 24 or 32
  int64_t bytesPerLine = 0;  // row stride, padding included
  bool msbFirst = false;     // most significant byte first (MSBFirst)
  uint32_t red = 0, green = 0, blue = 0;  // channel masks
};

/// The w x h image at data as RGB. Channels narrower than 8 bits are
/// widened so that their full value is 255; wider ones keep their top 8
/// bits. Fails with ErrorKind::kUnsupported for a pixel size or a mask
/// it cannot read (empty or not one run of bits), and when data is
/// shorter than the layout says.
Result<RgbImage> toRgb(std::span<const uint8_t> data, int64_t w, int64_t h,
                       const PixelLayout& layout);

}  // namespace oxel::computer::x11
