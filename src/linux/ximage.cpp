#include "linux/ximage.h"

#include <array>
#include <bit>
#include <cstdio>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/format.h"

namespace oxel::computer::x11 {
namespace {

using Channel = RowReader::Channel;

uint8_t of(const Channel& c, uint32_t pixel) {
  return c.to8[(pixel & c.mask) >> c.shift];
}

// One channel: where its bits sit in a pixel value, and what each of its
// (at most 8 kept) top bits' values means in 8 bits.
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

#if defined(__x86_64__)
bool hasSsse3() {
  static const bool yes = __builtin_cpu_supports("ssse3");
  return yes;
}
#endif

}  // namespace

template <int Bytes, bool Msb>
void RowReader::convertRow(const RowReader& r, const uint8_t* in,
                           uint8_t* out) {
  for (int64_t x = 0; x < r.w_; ++x, in += Bytes) {
    const uint32_t v = pixelAt<Bytes, Msb>(in);
    *out++ = of(r.c_[0], v);
    *out++ = of(r.c_[1], v);
    *out++ = of(r.c_[2], v);
  }
}

template <int Bytes>
void RowReader::copyRow(const RowReader& r, const uint8_t* in, uint8_t* out) {
  const int a = r.at_[0], b = r.at_[1], c = r.at_[2];
  for (int64_t x = 0; x < r.w_; ++x, in += Bytes) {
    *out++ = in[a];
    *out++ = in[b];
    *out++ = in[c];
  }
}

// Four-byte pixels with whole-byte channels (xRGB and its kin, what nearly
// every screen has): sixteen pixels at a time, their bytes picked out
// with a shuffle; the rest one by one.
#if defined(__x86_64__)
__attribute__((target("ssse3")))
#endif
void RowReader::shuffleRow(const RowReader& r, const uint8_t* in,
                           uint8_t* out) {
  int64_t x = 0;
#if defined(__x86_64__)
  alignas(16) uint8_t pick[16];
  for (int p = 0; p < 4; ++p) {
    for (int k = 0; k < 3; ++k) pick[p * 3 + k] = static_cast<uint8_t>(p * 4 + r.at_[k]);
  }
  for (int k = 12; k < 16; ++k) pick[k] = 0x80;  // zero
  const __m128i m = _mm_load_si128(reinterpret_cast<const __m128i*>(pick));
  for (; x + 16 <= r.w_; x += 16, in += 64, out += 48) {
    const __m128i a = _mm_shuffle_epi8(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), m);
    const __m128i b = _mm_shuffle_epi8(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16)), m);
    const __m128i c = _mm_shuffle_epi8(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32)), m);
    const __m128i d = _mm_shuffle_epi8(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 48)), m);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_or_si128(a, _mm_slli_si128(b, 12)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16),
                     _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32),
                     _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
  }
#endif
  const int a = r.at_[0], b = r.at_[1], c = r.at_[2];
  for (; x < r.w_; ++x, in += 4) {
    *out++ = in[a];
    *out++ = in[b];
    *out++ = in[c];
  }
}

Result<RowReader> RowReader::make(std::span<const uint8_t> data, int64_t w,
                                  int64_t h, const PixelLayout& layout) {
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
  RowReader r;
  r.data_ = data.data();
  r.w_ = w;
  r.h_ = h;
  r.stride_ = layout.bytesPerLine;
  const uint32_t masks[3] = {layout.red, layout.green, layout.blue};
  const char* names[3] = {"红", "绿", "蓝"};
  for (int i = 0; i < 3; ++i) {
    auto ch = channel(masks[i], bpp, names[i]);
    if (!ch) return fail(ch.error());
    r.c_[i] = *ch;
    r.at_[i] = byteOf(masks[i], bytes, layout.msbFirst);
  }
  const bool msb = layout.msbFirst;
  if (r.at_[0] >= 0 && r.at_[1] >= 0 && r.at_[2] >= 0 && bytes >= 3) {
    r.convert_ = bytes == 3 ? &copyRow<3> : &copyRow<4>;
#if defined(__x86_64__)
    if (bytes == 4 && hasSsse3()) r.convert_ = &shuffleRow;
#endif
    return r;
  }
  switch (bytes) {
    case 1:
      r.convert_ = msb ? &convertRow<1, true> : &convertRow<1, false>;
      break;
    case 2:
      r.convert_ = msb ? &convertRow<2, true> : &convertRow<2, false>;
      break;
    case 3:
      r.convert_ = msb ? &convertRow<3, true> : &convertRow<3, false>;
      break;
    default:
      r.convert_ = msb ? &convertRow<4, true> : &convertRow<4, false>;
      break;
  }
  return r;
}

RgbImage RowReader::all() const {
  RgbImage img{w_, h_, std::vector<uint8_t>(static_cast<size_t>(w_ * h_ * 3))};
  const auto stride = static_cast<size_t>(w_) * 3;
  for (int64_t y = 0; y < h_; ++y) {
    row(y, img.pixels.data() + static_cast<size_t>(y) * stride);
  }
  return img;
}

Result<RgbImage> toRgb(std::span<const uint8_t> data, int64_t w, int64_t h,
                       const PixelLayout& layout) {
  auto r = RowReader::make(data, w, h, layout);
  if (!r) return fail(r.error());
  return r->all();
}

}  // namespace oxel::computer::x11
