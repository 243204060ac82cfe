/*
 * Implements the shared desktop rules as small stateless functions. These cover the limits of a
 * dump's depth, the cleaning of row texts, the rounding of an element's centre, name comparison,
 * the press order, the names and bounds of pointer input, and the errors the back ends share.
 */
#include "computer/desktop_rules.h"

#include "base/format.h"

namespace oxel::computer {
namespace {

bool isBlankedOut(char32_t cp) {
  return cp == '|' || cp == '\r' || cp == '\n' || cp == '\t';
}

// Floor division by two, for negative numbers too.
int64_t halfDown(int64_t v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

}  // namespace

DumpLimits dumpLimits(int64_t requestedDepth) {
  // A requested depth of 0 or less gives 10 and one of 20 gives 15; the row limit is always 300.
  int64_t depth = requestedDepth <= 0 ? kDefaultDepth : requestedDepth;
  if (depth > kMaxDepth) depth = kMaxDepth;
  return {.maxDepth = depth, .maxRows = kMaxRows};
}

std::string cleanText(std::string_view s) {
  std::string out;
  size_t units = 0;
  for (size_t i = 0; i < s.size();) {
    const Rune r = decodeRune(s, i);
    // Code points from U+10000 take two UTF-16 units, so stopping before the sum passes 90 never
    // splits a surrogate pair.
    const size_t n = r.cp >= 0x10000 ? 2 : 1;
    if (units + n > kMaxTextUnits) break;
    units += n;
    // Blanked characters become spaces, so CR, LF or tab at a text's end are removed by the trim
    // below.
    appendRune(out, isBlankedOut(r.cp) ? U' ' : r.cp);
    i += static_cast<size_t>(r.len);
  }
  // Trailing blanks are padding (a menu item's room for its accelerator).
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

int64_t centreOf(int64_t start, int64_t length) {
  // Works on twice the centre to stay in integers. Start 10, length 5 gives 25 and half 12, which
  // is kept because 12 is even; start 11, length 5 gives 27 and half 13, which is odd, so the
  // result is 14.
  const int64_t twice = 2 * start + length;
  const int64_t down = halfDown(twice);
  if (twice % 2 == 0) return down;
  // A negative odd value has a nonzero remainder in C++, so it moves up too. Start -3, length 1
  // gives twice -5 and down -3, so the result is -2, the even neighbour of -2.5.
  return down % 2 == 0 ? down : down + 1;
}

Point centreOf(int64_t x, int64_t y, int64_t w, int64_t h) {
  return {centreOf(x, w), centreOf(y, h)};
}

bool sameName(std::string_view a, std::string_view b) {
  return toLower(a) == toLower(b);
}

std::string_view pressWayName(PressWay way) {
  switch (way) {
    case PressWay::kInvoke: return "Invoke";
    case PressWay::kToggle: return "Toggle";
    case PressWay::kSelect: return "Select";
    case PressWay::kExpand: return "Expand";
  }
  return "";
}

std::string pressOrderArg() {
  std::string out;
  // Follows kPressOrder, so the scripts' argument reads "Invoke,Toggle,Select,Expand".
  for (PressWay w : kPressOrder) {
    if (!out.empty()) out += ',';
    out += pressWayName(w);
  }
  return out;
}

std::string_view buttonName(Button b) {
  switch (b) {
    case Button::kLeft: return "left";
    case Button::kMiddle: return "middle";
    case Button::kRight: return "right";
  }
  return "";
}

std::string_view directionName(ScrollDirection d) {
  return d == ScrollDirection::kUp ? "up" : "down";
}

Result<Button> buttonNamed(std::string_view name) {
  // An absent button argument arrives as empty and means left, just as an empty direction means
  // down.
  if (name.empty() || name == "left") return Button::kLeft;
  if (name == "middle") return Button::kMiddle;
  if (name == "right") return Button::kRight;
  return fail(cat("未知按键 ", quote(name), "（left/middle/right）"));
}

Result<ScrollDirection> directionNamed(std::string_view name) {
  if (name.empty() || name == "down") return ScrollDirection::kDown;
  if (name == "up") return ScrollDirection::kUp;
  return fail(cat("未知滚动方向 ", quote(name), "（up/down）"));
}

Status checkClicks(int64_t clicks) {
  if (clicks > kMaxClicks) return fail(cat("连击次数 ", clicks, " 超出上限 ", kMaxClicks));
  return {};
}

Status checkNotches(int64_t notches) {
  if (notches > kMaxNotches) {
    return fail(cat("滚动行数 ", notches, " 超出上限 ", kMaxNotches));
  }
  return {};
}

Status checkText(std::string_view text) {
  // A NUL anywhere in the text refuses the whole text.
  if (text.find('\0') != std::string_view::npos) {
    return fail("文本包含 NUL 字符，无法传递");
  }
  return {};
}

Error errNoWindow(int64_t pid) {
  return Error(cat("进程 ", pid, " 无可读窗口"), ErrorKind::kNotFound);
}

Error errProcessGone(int64_t pid) {
  return Error(cat("进程 ", pid, " 已退出"), ErrorKind::kNotFound);
}

Error errElementChanged(std::string_view detail) {
  return errChanged(cat("元素签名不符（", detail, "）"));
}

}  // namespace oxel::computer
