#include "computer/image_budget.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "base/format.h"
#include "base/numbers.h"

namespace oxel::computer {
namespace {

// PNG length grows roughly with the pixel count, a little slower for
// text (shrinking packs detail closer): a guess aims this far under.
constexpr double kAimUnder = 0.95;
// The search stops once the fitting and the failing factor are this close,
// or once a fitting image fills this much of the byte budget: a larger
// factor could add a few per cent of pixels at the cost of another
// shrink and encoding of the whole capture.
constexpr double kCloseEnough = 1.04;
constexpr double kFullEnough = 0.85;
// Encodings one capture may cost at most, the unscaled one included.
constexpr int kMaxEncodings = 8;

bool fitsBytes(const ImageLimits& limits, int64_t pngBytes) {
  return limits.maxBase64 == 0 || base64Length(pngBytes) <= limits.maxBase64;
}

}  // namespace

int64_t base64Length(int64_t n) { return (n + 2) / 3 * 4; }

bool fitsLimits(const ImageLimits& limits, PixelSize size, int64_t pngBytes) {
  const bool edges = limits.maxEdge == 0 ||
                     (size.w <= limits.maxEdge && size.h <= limits.maxEdge);
  return edges && fitsBytes(limits, pngBytes);
}

PixelSize scaledSize(PixelSize src, double factor) {
  auto side = [factor](int64_t n) {
    return std::max<int64_t>(1, static_cast<int64_t>(std::floor(
                                    static_cast<double>(n) * factor)));
  };
  return {side(src.w), side(src.h)};
}

double edgeFactor(const ImageLimits& limits, PixelSize src) {
  const int64_t longest = std::max(src.w, src.h);
  if (limits.maxEdge == 0 || longest <= limits.maxEdge) return 1;
  return static_cast<double>(limits.maxEdge) / static_cast<double>(longest);
}

Result<FittedImage> fitImage(PixelSize source, const ImageLimits& limits,
                             const EncodeAt& encode) {
  double factor = edgeFactor(limits, source);
  std::optional<FittedImage> best;  // the largest that fitted so far
  double fit = 0, miss = 0;         // its factor; the smallest that did not
  for (int tries = 0; tries < kMaxEncodings; ++tries) {
    const PixelSize size = factor >= 1 ? source : scaledSize(source, factor);
    auto png = encode(size);
    if (!png) return fail(png.error());
    const auto bytes = static_cast<int64_t>(png->size());
    bool full = false;
    if (fitsLimits(limits, size, bytes)) {
      full = limits.maxBase64 != 0 &&
             static_cast<double>(base64Length(bytes)) >= kFullEnough * static_cast<double>(limits.maxBase64);
      best = FittedImage{std::move(*png), size, source};
      fit = factor;
    } else {
      if (size.w == 1 && size.h == 1) break;
      miss = factor;
    }
    // Unscaled or at the edge limit and fitting, or a fit close under a
    // miss: no larger factor is worth another encoding.
    if (best && (miss == 0 || full || miss / fit <= kCloseEnough)) break;
    if (best) {
      factor = std::sqrt(fit * miss);  // halve the gap, geometrically
    } else {
      const double ratio = static_cast<double>(limits.maxBase64) /
                           static_cast<double>(base64Length(bytes));
      factor *= std::clamp(std::sqrt(ratio) * kAimUnder, 0.05, 0.9);
    }
  }
  if (best) return std::move(*best);
  return fail(Error(cat("截图缩小后仍超出大小上限（", limits.maxBase64,
                        " 字节）"),
                    ErrorKind::kTooLarge));
}

Result<int64_t> parseImageLimit(std::string_view option, std::string_view value,
                                int64_t minimum) {
  auto n = parseInt64(value);
  if (!n || *n < 0 || (*n != 0 && *n < minimum)) {
    return fail(cat(option, " 的值须为 0（不限）或不小于 ", minimum,
                    " 的整数，收到 ", quote(value)));
  }
  return *n;
}

}  // namespace oxel::computer
