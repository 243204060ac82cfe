/*
 * Tests the size arithmetic and the fitting search declared in image_budget.h. The small helpers
 * are checked against exact numbers. fitImage is driven by a fake encoder whose PNG length is a
 * formula of the pixel size (noise, text-like, flat). Each case then checks that the answer fits,
 * keeps the proportions, costs at most eight encodings and could not have been noticeably larger.
 */
#include "computer/image_budget.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace oxel::computer {
namespace {

// Each 3 bytes, with the last group padded, become 4 characters. So 750,000 bytes give exactly the
// default budget of one million, and one more byte needs a whole extra quad: 1,000,004.
TEST(Base64Length, RoundsUpToWholeQuads) {
  const std::vector<std::pair<int64_t, int64_t>> cases = {
      {0, 0}, {1, 4}, {2, 4}, {3, 4}, {4, 8}, {750'000, 1'000'000}, {750'001, 1'000'004}};
  for (auto [n, want] : cases) EXPECT_EQ(base64Length(n), want) << n;
}

// Both limits are inclusive. 8000 a side and 750,000 PNG bytes (1,000,000 in base64) fit, while
// one pixel or one byte more does not. With both limits at 0, even 2^40 bytes of a 100,000-pixel
// square fit.
TEST(FitsLimits, EachLimitAloneAndOff) {
  const ImageLimits both{.maxBase64 = 1'000'000, .maxEdge = 8000};
  EXPECT_TRUE(fitsLimits(both, {8000, 8000}, 750'000));
  EXPECT_FALSE(fitsLimits(both, {8001, 10}, 10));
  EXPECT_FALSE(fitsLimits(both, {10, 8001}, 10));
  EXPECT_FALSE(fitsLimits(both, {10, 10}, 750'001));
  EXPECT_TRUE(fitsLimits({.maxBase64 = 0, .maxEdge = 0}, {100'000, 100'000}, 1LL << 40));
}

TEST(ScaledSize, RoundsDownAndKeepsAPixel) {
  EXPECT_EQ(scaledSize({3840, 2160}, 0.5), (PixelSize{1920, 1080}));
  // 1001*0.3333 = 333.6 and 749*0.3333 = 249.6, each floored. In the last case 3*0.01 = 0.03
  // floors to 0 and is raised to 1.
  EXPECT_EQ(scaledSize({1001, 749}, 0.3333), (PixelSize{333, 249}));
  EXPECT_EQ(scaledSize({10000, 3}, 0.01), (PixelSize{100, 1}));
}

TEST(EdgeFactor, TheLongerSideDecides) {
  EXPECT_EQ(edgeFactor({.maxEdge = 8000}, {8000, 100}), 1);
  EXPECT_EQ(edgeFactor({.maxEdge = 0}, {99'999, 100}), 1);
  // A 16,000 long side against an 8000 limit gives 0.5. A factor of 8000/11,520 brings the width
  // back to exactly 8000 after flooring.
  EXPECT_DOUBLE_EQ(edgeFactor({.maxEdge = 8000}, {100, 16'000}), 0.5);
  EXPECT_EQ(scaledSize({11'520, 2160}, edgeFactor({.maxEdge = 8000}, {11'520, 2160})).w,
            8000);
}

// An encoder whose PNG length follows a model of the content, counting
// the sizes it was asked for.
struct ModelEncoder {
  std::function<int64_t(PixelSize)> bytes;
  std::vector<PixelSize> asked;
  // The returned encoder captures this, so the ModelEncoder must outlive every call to it. Each
  // call records the requested size and returns that many filler bytes.
  EncodeAt fn() {
    return [this](PixelSize s) -> Result<std::string> {
      asked.push_back(s);
      return std::string(static_cast<size_t>(bytes(s)), 'p');
    };
  }
};

// Noise: three bytes a pixel; text: length grows slower than the area.
int64_t noise(PixelSize s) { return 3 * s.w * s.h; }
// Grows with area to the power 0.7, so a 4K capture still models at several times the 750,000 PNG
// bytes the default budget allows.
int64_t text(PixelSize s) {
  return static_cast<int64_t>(40 * std::pow(static_cast<double>(s.w * s.h), 0.7));
}
// A twentieth of a byte per pixel: 1920x1080 gives 103,680 bytes, or 138,240 in base64, so it fits
// unscaled.
int64_t flat(PixelSize s) { return s.w * s.h / 20; }

struct FitCase {
  const char* name;
  PixelSize source;
  ImageLimits limits;
  int64_t (*model)(PixelSize);
};

class FitImage : public testing::TestWithParam<FitCase> {};

// Whatever the content: the answer fits, is never larger than the source,
// keeps the proportions, costs a handful of encodings, and a factor a few
// per cent larger would not have fitted.
TEST_P(FitImage, LargestFittingFactorWithinAFewPerCent) {
  const FitCase& c = GetParam();
  ModelEncoder enc{c.model};
  auto got = fitImage(c.source, c.limits, enc.fn());
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->source, c.source);
  EXPECT_TRUE(fitsLimits(c.limits, got->size, static_cast<int64_t>(got->png.size())));
  EXPECT_LE(got->size.w, c.source.w);
  EXPECT_LE(got->size.h, c.source.h);
  EXPECT_LE(enc.asked.size(), 8u);
  // The height ratio must match the width ratio within rounding. A 6% larger factor must fail the
  // limits unless the result already fills 85% of the byte budget, which is the same stop rule
  // fitImage uses.
  if (got->scaled()) {
    const double f = static_cast<double>(got->size.w) / c.source.w;
    EXPECT_NEAR(static_cast<double>(got->size.h) / c.source.h, f, 2.0 / got->size.h);
    const PixelSize larger = scaledSize(c.source, f * 1.06);
    const bool full = c.limits.maxBase64 != 0 &&
                      base64Length(int64_t(got->png.size())) >= 0.85 * double(c.limits.maxBase64);
    EXPECT_TRUE(full || !fitsLimits(c.limits, larger, c.model(larger)))
        << "a 6% larger image " << larger.w << "x" << larger.h << " fits too, and "
        << got->png.size() << " bytes leave much of the budget unused";
  } else {
    // A capture that fits as it is must cost exactly one encoding.
    EXPECT_EQ(enc.asked.size(), 1u);
  }
}

// In noise1080p, 3*1920*1080 = 6,220,800 bytes forces scaling. In edgeThenBytes, the 1/3 edge
// factor leaves 8000x360, which at 8,640,000 bytes still needs byte shrinking.
INSTANTIATE_TEST_SUITE_P(
    Table, FitImage,
    testing::Values(
        FitCase{"fitsAsCaptured", {1920, 1080}, {}, flat},
        FitCase{"noise1080p", {1920, 1080}, {}, noise},
        FitCase{"noise4K", {3840, 2160}, {}, noise},
        FitCase{"text4K", {3840, 2160}, {}, text},
        FitCase{"edgeOnly", {24'000, 1080}, {.maxBase64 = 0, .maxEdge = 8000}, noise},
        FitCase{"edgeThenBytes", {24'000, 1080}, {}, noise},
        FitCase{"bytesOnlyTiny", {1000, 1000}, {.maxBase64 = 10'000, .maxEdge = 0}, noise}),
    [](const auto& info) { return std::string(info.param.name); });

// Noise at 2x3 is 18 bytes, so it fits at once and comes back at its own size.
TEST(FitImage, NeverEnlarges) {
  ModelEncoder enc{noise};
  auto got = fitImage({2, 3}, {}, enc.fn());
  ASSERT_TRUE(got);
  EXPECT_EQ(got->size, (PixelSize{2, 3}));
  EXPECT_FALSE(got->scaled());
}

// Every size costs 2,000,000 bytes, so no factor fits, and the search gives up with kTooLarge
// within the encoding cap.
TEST(FitImage, NothingFitsIsTooLarge) {
  ModelEncoder enc{[](PixelSize) -> int64_t { return 2'000'000; }};
  auto got = fitImage({1920, 1080}, {}, enc.fn());
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().is(ErrorKind::kTooLarge));
  EXPECT_LE(enc.asked.size(), 8u);
}

// The encoder's own error comes back unchanged rather than being turned into kTooLarge.
TEST(FitImage, EncoderErrorsPassThrough) {
  auto got = fitImage({10, 10}, {}, [](PixelSize) -> Result<std::string> {
    return fail(Error("out of memory", ErrorKind::kOther));
  });
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "out of memory");
}

// Only 0 or a value of at least 10,000 is accepted. Rejected are a value below the minimum, a
// negative, exponent form, an empty string, trailing junk and a number past the range of int64.
// Each rejection's message names the option and quotes the value exactly as received.
TEST(ParseImageLimit, ZeroOrAtLeastTheMinimum) {
  struct Case {
    const char* value;
    std::optional<int64_t> want;
  };
  const std::vector<Case> cases = {
      {"0", 0},         {"10000", 10'000}, {"1000000", 1'000'000},
      {"9999", {}},     {"-1", {}},        {"1e6", {}},
      {"", {}},         {"12abc", {}},     {"99999999999999999999", {}},
  };
  for (const Case& c : cases) {
    auto got = parseImageLimit("--image-budget", c.value, kMinImageBudget);
    if (c.want) {
      ASSERT_TRUE(got) << c.value;
      EXPECT_EQ(*got, *c.want);
    } else {
      ASSERT_FALSE(got) << c.value;
      EXPECT_EQ(got.error().message(),
                std::string("--image-budget 的值须为 0（不限）或不小于 10000 的整数，收到 \"") +
                    c.value + "\"");
    }
  }
}

}  // namespace
}  // namespace oxel::computer
