#include "windows/pngcheck.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace oxel::computer {
namespace {

std::string be32(uint32_t v) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
  return s;
}

// The signature and an IHDR chunk (CRC left as zeros: not examined), then
// an IEND chunk, with each header field as given.
std::string png(uint32_t w, uint32_t h, uint8_t depth = 8, uint8_t colour = 6,
                uint8_t compression = 0, uint8_t filter = 0, uint8_t interlace = 0,
                uint32_t length = 13, std::string type = "IHDR") {
  std::string s = "\x89PNG\r\n\x1a\n" + be32(length) + type + be32(w) + be32(h);
  for (uint8_t b : {depth, colour, compression, filter, interlace}) s += static_cast<char>(b);
  s += be32(0);
  return s + be32(0) + "IEND" + be32(0xAE426082u);
}

struct PngCase {
  std::string name;
  std::string bytes;
  bool ok;
};

void PrintTo(const PngCase& c, std::ostream* os) { *os << c.name; }

class CheckPng : public testing::TestWithParam<PngCase> {};

TEST_P(CheckPng, AcceptsOnlyAWellFormedHeader) {
  const Status st = checkPng(GetParam().bytes);
  EXPECT_EQ(st.has_value(), GetParam().ok) << (st ? "" : st.error().message());
}

const std::string kGood = png(1920, 1080);

INSTANTIATE_TEST_SUITE_P(
    Table, CheckPng,
    testing::Values(
        PngCase{"rgba", kGood, true},
        PngCase{"oneBitGreyInterlaced", png(1, 1, 1, 0, 0, 0, 1), true},
        PngCase{"palette", png(7, 3, 4, 3), true},
        PngCase{"sixteenBitGreyAlpha", png(2, 2, 16, 4), true},
        PngCase{"largestSides", png(0x7FFFFFFF, 0x7FFFFFFF), true},
        PngCase{"headerOnly", kGood.substr(0, 33), true},
        PngCase{"empty", "", false},
        PngCase{"signatureOnly", kGood.substr(0, 8), false},
        PngCase{"cutInTheHeader", kGood.substr(0, 24), false},
        PngCase{"cutBeforeTheCrc", kGood.substr(0, 32), false},
        PngCase{"wrongSignature", "\x89PNG\r\n\x1a\r" + kGood.substr(8), false},
        PngCase{"jpegSignature", "\xFF\xD8\xFF\xE0" + kGood.substr(4), false},
        PngCase{"otherFirstChunk", png(4, 4, 8, 6, 0, 0, 0, 13, "IDAT"), false},
        PngCase{"lowerCaseType", png(4, 4, 8, 6, 0, 0, 0, 13, "ihdr"), false},
        PngCase{"longerHeader", png(4, 4, 8, 6, 0, 0, 0, 14), false},
        PngCase{"zeroWidth", png(0, 4), false},
        PngCase{"zeroHeight", png(4, 0), false},
        PngCase{"widthPast31Bits", png(0x80000000u, 4), false},
        PngCase{"heightPast31Bits", png(4, 0xFFFFFFFFu), false},
        PngCase{"rgbWithFourBits", png(4, 4, 4, 2), false},
        PngCase{"paletteWith16Bits", png(4, 4, 16, 3), false},
        PngCase{"greyWith3Bits", png(4, 4, 3, 0), false},
        PngCase{"colourType5", png(4, 4, 8, 5), false},
        PngCase{"compression1", png(4, 4, 8, 6, 1), false},
        PngCase{"filter1", png(4, 4, 8, 6, 0, 1), false},
        PngCase{"interlace2", png(4, 4, 8, 6, 0, 0, 2), false},
        PngCase{"junk", std::string(64, '\xA5'), false},
        PngCase{"text", "A generic error occurred in GDI+.", false}),
    [](const testing::TestParamInfo<PngCase>& i) { return i.param.name; });

}  // namespace
}  // namespace oxel::computer
