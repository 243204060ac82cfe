/*
 * Builds a valid PNG in memory. makePng writes the signature and the IHDR chunk, then lays out the
 * pixel rows, each behind a filter byte. zlibStored wraps those rows in a zlib stream of stored
 * deflate blocks and adds an Adler-32 trailer, and makePng appends that stream as IDAT, followed
 * by IEND. chunk frames each part with its length and a CRC-32, and be32 writes every integer
 * big-endian.
 */
#include "png.h"

#include <array>

namespace fakeps {
namespace {

// The checksum starts at `from`, so chunk can leave out the length prefix already in `out`. The
// table is built once, on the first call.
uint32_t crc32(const std::string& data, size_t from) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = from; i < data.size(); ++i) {
    c = table[(c ^ static_cast<unsigned char>(data[i])) & 0xFF] ^ (c >> 8);
  }
  return c ^ 0xFFFFFFFFu;
}

void be32(std::string& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((v >> s) & 0xFF);
}

void chunk(std::string& out, const char* type, const std::string& body) {
  be32(out, static_cast<uint32_t>(body.size()));
  const size_t start = out.size();
  out += type;
  out += body;
  be32(out, crc32(out, start));
}

// zlib stream of stored (uncompressed) deflate blocks.
std::string zlibStored(const std::string& raw) {
  std::string z = "\x78\x01";
  size_t at = 0;
  // A do-while, so empty input still gives one final empty block. A block holds at most 65535
  // bytes, so 100000 bytes become a 65535-byte block plus a final 34465-byte one.
  do {
    const size_t n = std::min<size_t>(65535, raw.size() - at);
    const bool last = at + n == raw.size();
    z += static_cast<char>(last ? 1 : 0);
    z += static_cast<char>(n & 0xFF);
    z += static_cast<char>(n >> 8);
    z += static_cast<char>(~n & 0xFF);
    z += static_cast<char>((~n >> 8) & 0xFF);
    z.append(raw, at, n);
    at += n;
  } while (at < raw.size());
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  be32(z, (b << 16) | a);
  return z;
}

}  // namespace

std::string makePng(uint32_t w, uint32_t h) {
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  be32(ihdr, w);
  be32(ihdr, h);
  ihdr += std::string("\x01\x00\x00\x00\x00", 5);  // 1-bit grey, no interlace
  chunk(png, "IHDR", ihdr);
  // For w = 300, rowBytes is 38. Byte x of row y is all set or all clear by the parity of x + y/8,
  // so the bands move one byte every eight rows and form the stripes.
  const size_t rowBytes = (w + 7) / 8;
  std::string raw;
  raw.reserve((rowBytes + 1) * h);
  for (uint32_t y = 0; y < h; ++y) {
    raw += '\0';  // filter: none
    for (size_t x = 0; x < rowBytes; ++x) {
      raw += static_cast<char>(((x + y / 8) % 2) ? 0xFF : 0x00);
    }
  }
  chunk(png, "IDAT", zlibStored(raw));
  chunk(png, "IEND", "");
  return png;
}

}  // namespace fakeps
