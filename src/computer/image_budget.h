// How large a screenshot may leave the program, and the search for the
// largest scale of a capture that fits. Hosts refuse tool results past
// about a megabyte and model APIs refuse images past 8000 pixels a side;
// a capture that fits goes out untouched, one that does not is shrunk
// (never enlarged) until it does.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace oxel::computer {

/// The defaults: what the strictest common host accepts.
inline constexpr int64_t kDefaultImageBudget = 1'000'000;  // base64 bytes
inline constexpr int64_t kDefaultImageMaxEdge = 8000;      // pixels

/// The smallest limits an operator may set (0 turns a limit off): below
/// them a screen would shrink to a few unreadable pixels.
inline constexpr int64_t kMinImageBudget = 10'000;
inline constexpr int64_t kMinImageMaxEdge = 64;

/// The limits one server applies to every screenshot; 0 turns a limit off.
struct ImageLimits {
  int64_t maxBase64 = kDefaultImageBudget;  // the PNG as sent, in base64
  int64_t maxEdge = kDefaultImageMaxEdge;   // either side, in pixels
  bool operator==(const ImageLimits&) const = default;
};

/// A width and a height in pixels.
struct PixelSize {
  int64_t w = 0, h = 0;
  bool operator==(const PixelSize&) const = default;
};

/// The length of the base64 form of n bytes (with padding).
int64_t base64Length(int64_t n);

/// Whether an image of that size and PNG length is within the limits.
bool fitsLimits(const ImageLimits& limits, PixelSize size, int64_t pngBytes);

/// The size of src scaled by factor (0 < factor <= 1), each side rounded
/// down and at least 1.
PixelSize scaledSize(PixelSize src, double factor);

/// The first factor to try: the largest that keeps both sides within the
/// edge limit (1 when they are already).
double edgeFactor(const ImageLimits& limits, PixelSize src);

/// A capture as it leaves the back end: the PNG, its size, and the size of
/// the rectangle it shows in screen pixels (equal unless it was scaled).
struct FittedImage {
  std::string png;
  PixelSize size;
  PixelSize source;
  bool scaled() const { return !(size == source); }
};

/// Encodes the image of `source` size at the given size (the source size
/// itself: unscaled); the PNG file.
using EncodeAt = std::function<Result<std::string>(PixelSize size)>;

/// The capture within the limits: unscaled when it fits, else at the
/// largest factor found to fit: within a few per cent of the largest
/// possible, or filling at least 85% of the byte budget; a handful of
/// encodings at most. Fails kTooLarge when not even
/// a one-pixel image fits, and with the encoder's error.
Result<FittedImage> fitImage(PixelSize source, const ImageLimits& limits,
                             const EncodeAt& encode);

/// Parses the value of --image-budget or --image-max-edge: 0 or a whole
/// number at least `minimum`. The error names the option.
Result<int64_t> parseImageLimit(std::string_view option, std::string_view value,
                                int64_t minimum);

}  // namespace oxel::computer
