#include "windows/pngcheck.h"

#include <cstdint>

#include "base/format.h"

namespace oxel::computer {
namespace {

constexpr std::string_view kSignature = "\x89PNG\r\n\x1a\n";
// Signature, chunk length, chunk type, the 13 header bytes, the CRC.
constexpr size_t kHeaderEnd = 8 + 4 + 4 + 13 + 4;
constexpr uint32_t kMaxSide = 0x7FFFFFFFu;

uint32_t be32(std::string_view b, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
  return v;
}

bool depthFits(uint8_t colour, uint8_t depth) {
  switch (colour) {
    case 0:  // greyscale
      return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3:  // palette
      return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:  // truecolour
    case 4:  // greyscale with alpha
    case 6:  // truecolour with alpha
      return depth == 8 || depth == 16;
    default:
      return false;
  }
}

}  // namespace

Status checkPng(std::string_view bytes) {
  if (!bytes.starts_with(kSignature)) return fail("no PNG signature");
  if (bytes.size() < kHeaderEnd) return fail("PNG header cut short");
  if (be32(bytes, 8) != 13 || bytes.substr(12, 4) != "IHDR") {
    return fail("PNG does not start with a 13-byte IHDR chunk");
  }
  const uint32_t w = be32(bytes, 16), h = be32(bytes, 20);
  if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide) {
    return fail(cat("PNG size ", w, "x", h, " out of range"));
  }
  const auto depth = static_cast<uint8_t>(bytes[24]);
  const auto colour = static_cast<uint8_t>(bytes[25]);
  if (!depthFits(colour, depth)) {
    return fail(cat("PNG bit depth ", int{depth}, " with colour type ", int{colour}));
  }
  if (bytes[26] != 0 || bytes[27] != 0 || static_cast<uint8_t>(bytes[28]) > 1) {
    return fail("PNG compression, filter or interlace method unknown");
  }
  return {};
}

}  // namespace oxel::computer
