// For tests: PNG bytes decoded by libpng's own reader, independent of the
// encoder under test, into the RgbImage form.
#pragma once

#include <png.h>

#include <optional>
#include <string_view>

#include "linux/png.h"

namespace oxel::computer::pngtest {

/// The decoded image, or nothing when libpng cannot read the bytes.
inline std::optional<RgbImage> decode(std::string_view bytes) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) {
    return std::nullopt;
  }
  img.format = PNG_FORMAT_RGB;
  RgbImage out{img.width, img.height,
               std::vector<uint8_t>(PNG_IMAGE_SIZE(img))};
  if (!png_image_finish_read(&img, nullptr, out.pixels.data(), 0, nullptr)) {
    png_image_free(&img);
    return std::nullopt;
  }
  return out;
}

/// The colour at (x, y) as 0xRRGGBB.
inline uint32_t at(const RgbImage& img, int64_t x, int64_t y) {
  const size_t i = static_cast<size_t>((y * img.w + x) * 3);
  return (uint32_t{img.pixels[i]} << 16) | (uint32_t{img.pixels[i + 1]} << 8) |
         img.pixels[i + 2];
}

}  // namespace oxel::computer::pngtest
