#include "linux/png.h"

#include <libdeflate.h>

#include <cstring>
#include <thread>

#include "base/format.h"
#include "linux/deflate.h"

namespace oxel::computer {
namespace {

void be32(std::string& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((v >> s) & 0xFF);
}

void chunk(std::string& out, const char* type, const void* body, size_t size) {
  be32(out, static_cast<uint32_t>(size));
  const size_t start = out.size();
  out.append(type, 4);
  out.append(static_cast<const char*>(body), size);
  be32(out, static_cast<uint32_t>(libdeflate_crc32(0, out.data() + start, size + 4)));
}

// Each row as filter type 2 (Up): its bytes less the bytes above. A
// screen's rows mostly repeat the row above, which this turns into runs
// of zeros; the first row is measured against zeros.
void upRow(const RgbImage& image, size_t y, uint8_t* out) {
  const size_t stride = static_cast<size_t>(image.w) * 3;
  const uint8_t* row = image.pixels.data() + y * stride;
  out[0] = 2;
  if (y == 0) {
    std::memcpy(out + 1, row, stride);
    return;
  }
  const uint8_t* above = row - stride;
  for (size_t i = 0; i < stride; ++i) out[1 + i] = static_cast<uint8_t>(row[i] - above[i]);
}

}  // namespace

Result<std::string> encodePng(const RgbImage& image) {
  // PNG sides are positive 31-bit numbers.
  constexpr int64_t kMaxSide = 0x7fffffff;
  if (image.w <= 0 || image.h <= 0 || image.w > kMaxSide ||
      image.h > kMaxSide) {
    return fail(cat("PNG 编码: 图像尺寸无效 ", image.w, "x", image.h));
  }
  // Division only: the product of two sides may not fit in 64 bits.
  const uint64_t n = image.pixels.size(), w = static_cast<uint64_t>(image.w);
  if (n % 3 != 0 || n / 3 % w != 0 ||
      n / 3 / w != static_cast<uint64_t>(image.h)) {
    return fail(cat("PNG 编码: 像素数据长度 ", image.pixels.size(), " 与尺寸 ",
                    image.w, "x", image.h, " 不符"));
  }
  const size_t rows = static_cast<size_t>(image.h);
  const size_t rowBytes = static_cast<size_t>(image.w) * 3 + 1;
  std::vector<uint8_t> filtered;
  const std::vector<uint8_t> packed = deflateRows(
      rows, rowBytes, [&](size_t y, uint8_t* out) { upRow(image, y, out); }, filtered,
      std::thread::hardware_concurrency());
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  be32(ihdr, static_cast<uint32_t>(image.w));
  be32(ihdr, static_cast<uint32_t>(image.h));
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
  chunk(out, "IHDR", ihdr.data(), ihdr.size());
  // One IDAT: the zlib stream (deflate, 32K window, fastest) around it.
  std::string z = "\x78\x01";
  z.append(reinterpret_cast<const char*>(packed.data()), packed.size());
  be32(z, libdeflate_adler32(1, filtered.data(), filtered.size()));
  out.reserve(out.size() + z.size() + 32);
  chunk(out, "IDAT", z.data(), z.size());
  chunk(out, "IEND", "", 0);
  return out;
}

}  // namespace oxel::computer
