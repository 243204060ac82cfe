#include "computer/platform.h"

#include "base/format.h"

namespace oxel::computer {

Result<Display> pickDisplay(const std::vector<Display>& displays,
                            std::optional<int64_t> index) {
  if (displays.empty()) return fail("未检测到显示器");
  if (!index) {
    for (const Display& d : displays) {
      if (d.main) return d;
    }
    return displays.front();
  }
  for (const Display& d : displays) {
    if (d.index == *index) return d;
  }
  return fail(cat("显示器编号 ", *index, " 不存在"), ErrorKind::kNotFound);
}

PngSize pngSize(std::string_view png) {
  if (png.size() < 24 || png.substr(12, 4) != "IHDR") return {};
  auto be32 = [&](size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) {
      v = (v << 8) | static_cast<unsigned char>(png[at + i]);
    }
    return static_cast<int64_t>(v);
  };
  PngSize s{be32(16), be32(20), false};
  s.ok = s.w > 0 && s.h > 0;
  return s;
}

Result<Combo> parseCombo(std::string_view combo) {
  const std::string lowered = toLower(trimSpace(combo));
  const std::vector<std::string_view> parts = split(lowered, "+");
  if (parts.front().empty()) return fail("按键为空");
  Combo c;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string_view p = parts[i];
    if (p == "ctrl" || p == "control") {
      c.ctrl = true;
    } else if (p == "alt" || p == "option") {
      c.alt = true;
    } else if (p == "shift") {
      c.shift = true;
    } else if (p == "cmd" || p == "command" || p == "win" || p == "meta" ||
               p == "super") {
      c.win = true;
    } else {
      return fail(cat("未知修饰键 ", quote(p)));
    }
  }
  c.key = std::string(parts.back());
  return c;
}

}  // namespace oxel::computer
