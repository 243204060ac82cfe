#include "linux/resample.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace oxel::computer {
namespace {

// Weights in units of 1/65536 of an output pixel.
constexpr uint32_t kOne = 1u << 16;

// The input samples one output sample averages: from `first`, `count`
// weights starting at `at` in the axis's weight list.
struct Taps {
  int64_t first = 0;
  int64_t count = 0;
  size_t at = 0;
};

struct Axis {
  std::vector<Taps> taps;
  std::vector<uint32_t> weights;
};

// Output i covers input [i*n/m, (i+1)*n/m); each input sample weighs its
// overlap with that span. Exact: the ends are kept in units of 1/m.
Axis axis(int64_t n, int64_t m) {
  Axis a;
  a.taps.reserve(static_cast<size_t>(m));
  for (int64_t i = 0; i < m; ++i) {
    const int64_t lo = i * n, hi = (i + 1) * n;
    Taps t{lo / m, 0, a.weights.size()};
    uint32_t sum = 0;
    for (int64_t j = t.first; j * m < hi; ++j) {
      const int64_t from = std::max(lo, j * m), to = std::min(hi, (j + 1) * m);
      const auto w = static_cast<uint32_t>((to - from) * int64_t{kOne} / n);
      a.weights.push_back(w);
      sum += w;
      ++t.count;
    }
    a.weights[t.at] += kOne - sum;  // what rounding lost goes to the first
    a.taps.push_back(t);
  }
  return a;
}

}  // namespace

RgbImage shrinkArea(const RgbImage& image, PixelSize size) {
  const int64_t w = std::clamp<int64_t>(size.w, 1, image.w);
  const int64_t h = std::clamp<int64_t>(size.h, 1, image.h);
  if (w == image.w && h == image.h) return image;
  const Axis ax = axis(image.w, w), ay = axis(image.h, h);
  // Rows averaged across first, kept in 8.8 fixed point.
  const auto rowLen = static_cast<size_t>(w) * 3;
  std::vector<uint16_t> across(rowLen * static_cast<size_t>(image.h));
  for (int64_t y = 0; y < image.h; ++y) {
    const uint8_t* in = image.pixels.data() + static_cast<size_t>(y * image.w) * 3;
    uint16_t* out = across.data() + static_cast<size_t>(y) * rowLen;
    for (int64_t x = 0; x < w; ++x) {
      const Taps& t = ax.taps[static_cast<size_t>(x)];
      uint32_t acc[3] = {0, 0, 0};
      for (int64_t k = 0; k < t.count; ++k) {
        const uint32_t wt = ax.weights[t.at + static_cast<size_t>(k)];
        const uint8_t* p = in + static_cast<size_t>(t.first + k) * 3;
        acc[0] += wt * p[0];
        acc[1] += wt * p[1];
        acc[2] += wt * p[2];
      }
      for (int c = 0; c < 3; ++c) {
        out[static_cast<size_t>(x) * 3 + static_cast<size_t>(c)] =
            static_cast<uint16_t>(acc[c] >> 8);
      }
    }
  }
  RgbImage result{w, h, std::vector<uint8_t>(rowLen * static_cast<size_t>(h))};
  std::vector<uint64_t> acc(rowLen);
  for (int64_t y = 0; y < h; ++y) {
    const Taps& t = ay.taps[static_cast<size_t>(y)];
    std::fill(acc.begin(), acc.end(), 0);
    for (int64_t k = 0; k < t.count; ++k) {
      const uint64_t wt = ay.weights[t.at + static_cast<size_t>(k)];
      const uint16_t* row = across.data() + static_cast<size_t>(t.first + k) * rowLen;
      for (size_t i = 0; i < rowLen; ++i) acc[i] += wt * row[i];
    }
    uint8_t* out = result.pixels.data() + static_cast<size_t>(y) * rowLen;
    // 8.8 times 16-bit weights: 24 fraction bits, rounded to the nearest.
    for (size_t i = 0; i < rowLen; ++i) {
      out[i] = static_cast<uint8_t>(std::min<uint64_t>(255, (acc[i] + (1u << 23)) >> 24));
    }
  }
  return result;
}

}  // namespace oxel::computer
