// The PNG encoder of screen captures: 8-bit RGB pixels in memory to the
// bytes of a PNG file, tuned for speed over size (a capture is read once).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"

namespace oxel::computer {

/// An image of 8-bit RGB pixels, rows top to bottom without padding:
/// the pixel (x, y) starts at byte 3 * (y * W + x).
struct RgbImage {
  int64_t w = 0, h = 0;
  std::vector<uint8_t> pixels;
};

/// The PNG file of the image. An image without pixels (a side of 0), a
/// pixel buffer of the wrong size or a side beyond what PNG allows fail.
Result<std::string> encodePng(const RgbImage& image);

}  // namespace oxel::computer
