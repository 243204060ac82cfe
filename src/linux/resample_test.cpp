// The area-averaging shrink against the arithmetic of areas: each output
// pixel is the mean of the input area it covers.
#include "linux/resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace oxel::computer {
namespace {

RgbImage filled(int64_t w, int64_t h, uint8_t (*f)(int64_t x, int64_t y, int c)) {
  RgbImage img{w, h, std::vector<uint8_t>(static_cast<size_t>(w * h * 3))};
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c) img.pixels[static_cast<size_t>((y * w + x) * 3 + c)] = f(x, y, c);
    }
  }
  return img;
}

uint8_t px(const RgbImage& img, int64_t x, int64_t y, int c) {
  return img.pixels[static_cast<size_t>((y * img.w + x) * 3 + c)];
}

TEST(ShrinkArea, WholeBlocksAreTheirMeans) {
  // 4x2 -> 2x1: each output averages a 2x2 block.
  const RgbImage in = filled(4, 2, [](int64_t x, int64_t y, int c) {
    return static_cast<uint8_t>(x * 40 + y * 100 + c);
  });
  const RgbImage out = shrinkArea(in, {2, 1});
  ASSERT_EQ(out.w, 2);
  ASSERT_EQ(out.h, 1);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(px(out, 0, 0, c), (0 + 40 + 100 + 140) / 4 + c);
    EXPECT_EQ(px(out, 1, 0, c), (80 + 120 + 180 + 220) / 4 + c);
  }
}

TEST(ShrinkArea, FractionalSpansWeighTheirOverlap) {
  // 3 -> 2: output 0 covers inputs 0 and half of 1; output 1 the other
  // half of 1 and input 2.
  const RgbImage in = filled(3, 1, [](int64_t x, int64_t, int) {
    return static_cast<uint8_t>(x == 0 ? 0 : x == 1 ? 90 : 240);
  });
  const RgbImage out = shrinkArea(in, {2, 1});
  EXPECT_EQ(px(out, 0, 0, 0), 30);   // (0 * 1 + 90 * 0.5) / 1.5
  EXPECT_EQ(px(out, 1, 0, 0), 190);  // (90 * 0.5 + 240 * 1) / 1.5
}

TEST(ShrinkArea, KeepsFlatAreasAndTheMeanOfAll) {
  const RgbImage flat = filled(1920, 1080, [](int64_t, int64_t, int c) {
    return static_cast<uint8_t>(50 + c * 60);
  });
  for (PixelSize size : {PixelSize{1280, 720}, PixelSize{641, 359}, PixelSize{1, 1}}) {
    const RgbImage out = shrinkArea(flat, size);
    ASSERT_EQ(out.w, size.w);
    ASSERT_EQ(out.h, size.h);
    for (size_t i = 0; i < out.pixels.size(); ++i) ASSERT_EQ(out.pixels[i], 50 + (i % 3) * 60) << i;
  }
  const RgbImage ramp = filled(997, 613, [](int64_t x, int64_t y, int) {
    return static_cast<uint8_t>((x * 7 + y * 3) % 256);
  });
  const RgbImage out = shrinkArea(ramp, {300, 200});
  auto mean = [](const RgbImage& i) {
    return std::accumulate(i.pixels.begin(), i.pixels.end(), 0.0) / double(i.pixels.size());
  };
  EXPECT_NEAR(mean(out), mean(ramp), 0.5);
}

// A one-pixel stroke, as of text, shrunk by three: it fades to a third
// of its contrast instead of vanishing, as sampling would let it.
TEST(ShrinkArea, ThinStrokesFadeButStay) {
  const RgbImage in = filled(300, 30, [](int64_t x, int64_t, int) {
    return static_cast<uint8_t>(x % 30 == 13 ? 0 : 255);
  });
  const RgbImage out = shrinkArea(in, {100, 10});
  for (int64_t x = 0; x < 100; ++x) {
    const int v = px(out, x, 5, 0);
    if (x % 10 == 4) {
      EXPECT_EQ(v, 170) << x;  // 255 * 2/3
    } else {
      EXPECT_EQ(v, 255) << x;
    }
  }
}

TEST(ShrinkArea, NeverEnlargesAndKeepsAPixel) {
  const RgbImage in = filled(5, 4, [](int64_t, int64_t, int) { return uint8_t{9}; });
  EXPECT_EQ(shrinkArea(in, {10, 10}).pixels, in.pixels);
  const RgbImage one = shrinkArea(in, {0, -3});
  EXPECT_EQ(one.w, 1);
  EXPECT_EQ(one.h, 1);
}

}  // namespace
}  // namespace oxel::computer
