#include "linux/ximage.h"

#include <array>
#include <bit>
#include <cstdio>

#include "base/format.h"

namespace oxel::computer::x11 {
namespace {

// One channel: where its bits sit in a pixel value, and what each of its
// (at most 8 kept) top bits' values means in 8 bits.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;  // down to the kept bits
  std::array<uint8_t, 256> to8{};

  uint8_t of(uint32_t pixel) const { return to8[(pixel & mask) >> shift]; }
};

Result<Channel> channel(uint32_t mask, int bpp, const char* name) {
  const int low = std::countr_zero(mask);
  const int bits = std::popcount(mask);
  const bool fits = bpp == 32 || (mask >> bpp) == 0;
  // One run of bits: shifted down, the mask is all ones.
  if (mask == 0 || !fits || ((mask >> low) & ((mask >> low) + 1)) != 0) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%#x", mask);
    return fail(
        cat("不支持的像素格式: 每像素 ", bpp, " 位，", name, "色掩码 ", hex),
        ErrorKind::kUnsupported);
  }
  Channel c;
  c.mask = mask;
  const int kept = bits > 8 ? 8 : bits;
  c.shift = low + bits - kept;
  const uint32_t top = (1u << kept) - 1;
  for (uint32_t v = 0; v <= top; ++v) {
    c.to8[v] = static_cast<uint8_t>((v * 255 + top / 2) / top);
  }
  return c;
}

template <int Bytes, bool Msb>
uint32_t pixelAt(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 0; i < Bytes; ++i) {
    const int at = Msb ? i : Bytes - 1 - i;
    v = (v << 8) | p[at];
  }
  return v;
}

template <int Bytes, bool Msb>
void convert(const uint8_t* data, int64_t w, int64_t h, int64_t stride,
             const Channel (&c)[3], uint8_t* out) {
  for (int64_t y = 0; y < h; ++y) {
    const uint8_t* row = data + y * stride;
    for (int64_t x = 0; x < w; ++x) {
      const uint32_t v = pixelAt<Bytes, Msb>(row + x * Bytes);
      *out++ = c[0].of(v);
      *out++ = c[1].of(v);
      *out++ = c[2].of(v);
    }
  }
}

// Where a channel of exactly 8 bits on a byte boundary sits in a pixel's
// bytes, or -1. Most screens are such (xRGB in 32 bits): their channels
// are copied byte by byte, without the masks and tables.
int byteOf(uint32_t mask, int bytes, bool msb) {
  const int low = std::countr_zero(mask);
  if (mask == 0 || low % 8 != 0 || mask != (0xffu << low) || low / 8 >= bytes) {
    return -1;
  }
  return msb ? bytes - 1 - low / 8 : low / 8;
}

template <int Bytes>
void copyBytes(const uint8_t* data, int64_t w, int64_t h, int64_t stride,
               const int (&at)[3], uint8_t* out) {
  for (int64_t y = 0; y < h; ++y) {
    const uint8_t* p = data + y * stride;
    for (int64_t x = 0; x < w; ++x, p += Bytes) {
      *out++ = p[at[0]];
      *out++ = p[at[1]];
      *out++ = p[at[2]];
    }
  }
}

template <int Bytes>
void convertOrdered(bool msb, const uint8_t* data, int64_t w, int64_t h,
                    int64_t stride, const Channel (&c)[3], uint8_t* out) {
  if (msb) {
    convert<Bytes, true>(data, w, h, stride, c, out);
  } else {
    convert<Bytes, false>(data, w, h, stride, c, out);
  }
}

// Whether data has h rows of w pixels at the stride; the last row may end
// without its padding.
bool holds(std::span<const uint8_t> data, int64_t w, int64_t h, int64_t stride,
           int bytes) {
  if (w < 0 || h < 0) return false;
  if (w == 0 || h == 0) return true;
  if (stride < w * bytes) return false;
  return static_cast<uint64_t>(stride) * static_cast<uint64_t>(h - 1) +
             static_cast<uint64_t>(w * bytes) <=
         data.size();
}

}  // namespace

Result<RgbImage> toRgb(std::span<const uint8_t> data, int64_t w, int64_t h,
                       const PixelLayout& layout) {
  const int bpp = layout.bitsPerPixel;
  if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
    return fail(cat("不支持的像素格式: 每像素 ", bpp, " 位"),
                ErrorKind::kUnsupported);
  }
  const int bytes = bpp / 8;
  if (!holds(data, w, h, layout.bytesPerLine, bytes)) {
    return fail(cat("像素数据不足: ", w, "x", h, "，每行 ", layout.bytesPerLine,
                    " 字节，共 ", data.size(), " 字节"),
                ErrorKind::kUnsupported);
  }
  Channel c[3];
  const uint32_t masks[3] = {layout.red, layout.green, layout.blue};
  const char* names[3] = {"红", "绿", "蓝"};
  for (int i = 0; i < 3; ++i) {
    auto ch = channel(masks[i], bpp, names[i]);
    if (!ch) return fail(ch.error());
    c[i] = *ch;
  }
  RgbImage img{w, h, std::vector<uint8_t>(static_cast<size_t>(w * h * 3))};
  const uint8_t* d = data.data();
  const int64_t s = layout.bytesPerLine;
  uint8_t* out = img.pixels.data();
  int at[3];
  for (int i = 0; i < 3; ++i) at[i] = byteOf(masks[i], bytes, layout.msbFirst);
  if (at[0] >= 0 && at[1] >= 0 && at[2] >= 0 && bytes >= 3) {
    if (bytes == 4) {
      copyBytes<4>(d, w, h, s, at, out);
    } else {
      copyBytes<3>(d, w, h, s, at, out);
    }
    return img;
  }
  switch (bytes) {
    case 1:
      convertOrdered<1>(layout.msbFirst, d, w, h, s, c, out);
      break;
    case 2:
      convertOrdered<2>(layout.msbFirst, d, w, h, s, c, out);
      break;
    case 3:
      convertOrdered<3>(layout.msbFirst, d, w, h, s, c, out);
      break;
    default:
      convertOrdered<4>(layout.msbFirst, d, w, h, s, c, out);
      break;
  }
  return img;
}

}  // namespace oxel::computer::x11
