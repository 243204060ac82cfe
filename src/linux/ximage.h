// Pixels as the X server hands them over (a ZPixmap image of a TrueColor
// visual) turned into 8-bit RGB, whatever the channel masks, pixel size
// and byte order. Pure: no connection needed.
#pragma once

#include <array>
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

/// Reads the rows of a w x h image at data as RGB, one row at a time, so
/// that an encoder can convert each row where and when it needs it. It
/// keeps a pointer to the data, which must outlive it. row() may be
/// called from several threads at once.
class RowReader {
 public:
  /// Fails as toRgb does.
  static Result<RowReader> make(std::span<const uint8_t> data, int64_t w,
                                int64_t h, const PixelLayout& layout);

  int64_t width() const { return w_; }
  int64_t height() const { return h_; }
  /// Row y (0 <= y < height) as RGB into out (3 * width bytes).
  void row(int64_t y, uint8_t* out) const {
    convert_(*this, data_ + y * stride_, out);
  }
  /// Every row, as one image.
  RgbImage all() const;

  /// How a channel's bits become 8 (internal to the conversion).
  struct Channel {
    uint32_t mask = 0;
    int shift = 0;  // down to the kept bits
    std::array<uint8_t, 256> to8{};
  };

 private:
  using Convert = void (*)(const RowReader&, const uint8_t* in, uint8_t* out);
  const uint8_t* data_ = nullptr;
  int64_t w_ = 0, h_ = 0, stride_ = 0;
  Channel c_[3];
  int at_[3] = {-1, -1, -1};  // byte of each channel, when whole bytes
  Convert convert_ = nullptr;

  template <int Bytes>
  static void copyRow(const RowReader&, const uint8_t* in, uint8_t* out);
  template <int Bytes, bool Msb>
  static void convertRow(const RowReader&, const uint8_t* in, uint8_t* out);
  static void shuffleRow(const RowReader&, const uint8_t* in, uint8_t* out);
};

/// The w x h image at data as RGB. Channels narrower than 8 bits are
/// widened so that their full value is 255; wider ones keep their top 8
/// bits. Fails with ErrorKind::kUnsupported for a pixel size or a mask
/// it cannot read (empty or not one run of bits), and when data is
/// shorter than the layout says.
Result<RgbImage> toRgb(std::span<const uint8_t> data, int64_t w, int64_t h,
                       const PixelLayout& layout);

}  // namespace oxel::computer::x11
