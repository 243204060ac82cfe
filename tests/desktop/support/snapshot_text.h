// What the desktop tests read out of the program's answers: the element
// rows of a rendered snapshot, JSON string literals for arguments, and
// screenshots decoded by libpng (an oracle independent of our encoder).
#pragma once

#include <png.h>

#include <array>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "base/format.h"

namespace oxel::desktoptest {

/// One element row: [index] Role "name" (description) ="value" (x,y wxh) ✗
/// window_id=N {states}, every part after the role optional; the depth
/// from its indent.
struct Row {
  int index = -1;
  std::string role, name, value, states;
  int64_t x = 0, y = 0, w = 0, h = 0;
  bool enabled = true;
  int64_t windowId = 0;
  int depth = 0;
  int64_t cx() const { return x + w / 2; }
  int64_t cy() const { return y + h / 2; }
  bool has(std::string_view state) const { return states.find(state) != std::string::npos; }
};

/// A quoted field of a row without its quotes and escapes.
inline std::string unquote(const std::string& q) {
  std::string out;
  for (size_t i = 1; i + 1 < q.size(); ++i) {
    if (q[i] == '\\' && i + 2 < q.size()) ++i;
    out += q[i];
  }
  return out;
}

/// The element rows of a rendered snapshot, in order.
inline std::vector<Row> parseRows(const std::string& text) {
  static const std::regex row(
      R"re(^(\s*)\[(\d+)\] (\S+)(?: ("(?:[^"\\]|\\.)*"))?(?: \((?!-?\d+,-?\d+ \d+x\d+\))[^)]*\))?)re"
      R"re((?: =("(?:[^"\\]|\\.)*"))?)re"
      R"re((?: \((-?\d+),(-?\d+) (\d+)x(\d+)\))?( ✗)?(?: window_id=(\d+))?(?: \{([^}]*)\})?$)re");
  std::vector<Row> rows;
  for (std::string_view line : split(text, "\n")) {
    std::string l(line);
    std::smatch m;
    if (!std::regex_match(l, m, row)) continue;
    Row r;
    r.depth = static_cast<int>(m[1].length() / 2);
    r.index = std::stoi(m[2]);
    r.role = m[3];
    if (m[4].matched) r.name = unquote(m[4]);
    if (m[5].matched) r.value = unquote(m[5]);
    if (m[6].matched) {
      r.x = std::stoll(m[6]), r.y = std::stoll(m[7]);
      r.w = std::stoll(m[8]), r.h = std::stoll(m[9]);
    }
    r.enabled = !m[10].matched;
    if (m[11].matched) r.windowId = std::stoll(m[11]);
    if (m[12].matched) r.states = m[12];
    rows.push_back(r);
  }
  return rows;
}

/// A JSON string literal of s.
inline std::string jsonText(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

/// Width, height and RGB pixels of a PNG.
struct Image {
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> rgb;
  std::array<uint8_t, 3> at(uint32_t x, uint32_t y) const {
    const size_t i = (size_t(y) * w + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

/// The PNG's pixels, decoded by libpng; nothing when it does not decode.
inline std::optional<Image> decodePng(const std::string& bytes) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) return {};
  img.format = PNG_FORMAT_RGB;
  Image out{img.width, img.height, std::vector<uint8_t>(PNG_IMAGE_SIZE(img))};
  if (!png_image_finish_read(&img, nullptr, out.rgb.data(), 0, nullptr)) return {};
  return out;
}

}  // namespace oxel::desktoptest
