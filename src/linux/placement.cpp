#include "linux/placement.h"

#include <algorithm>
#include <memory>
#include <string>

#include "computer/desktop_rules.h"

namespace oxel::computer::placement {

std::vector<x11::TopLevel> clientWindows() {
  auto c = x11::Connection::open();
  if (!c) return {};
  auto tops = x11::topLevels(*c);
  return tops ? std::move(*tops) : std::vector<x11::TopLevel>{};
}

std::vector<x11::TopLevel> ofProcess(const std::vector<x11::TopLevel>& tops, int64_t pid) {
  std::vector<x11::TopLevel> out;
  for (const x11::TopLevel& t : tops) {
    if (t.pid == pid) out.push_back(t);
  }
  return out;
}

RowWindow rowWindow(const std::vector<x11::TopLevel>& tops, int64_t pid,
                    std::string_view title, const Rect& accessible) {
  const ::Window id = atspi::windowIdOf(tops, pid, title, accessible);
  for (const x11::TopLevel& t : tops) {
    if (id != 0 && t.id == id) {
      return {static_cast<int64_t>(id), Rect{t.x, t.y, t.w, t.h}};
    }
  }
  return {static_cast<int64_t>(id), accessible};
}

Offset windowOffset(const RowWindow& x, const Rect& accessible) {
  if (x.id == 0 || accessible.x != 0 || accessible.y != 0) return {};
  Offset o{x.rect.x, x.rect.y};
  // A toolkit that counts its frame as part of the window (GTK 3) has
  // the X window's size; only a smaller window sits inside a frame.
  if (x.rect.w <= accessible.w && x.rect.h <= accessible.h) return o;
  o.dx += std::max<int64_t>(0, (x.rect.w - accessible.w) / 2);
  o.dy += std::max<int64_t>(0, (x.rect.h - accessible.h) / 2);
  if (auto c = x11::Connection::open()) {
    const auto frame = x11::longs(
        x11::readProperty(*c, static_cast<::Window>(x.id), c->atom("_GTK_FRAME_EXTENTS")));
    if (frame.size() == 4) {  // left, right, top, bottom
      o = {x.rect.x + static_cast<int64_t>(frame[0]), x.rect.y + static_cast<int64_t>(frame[2])};
    }
  }
  return o;
}

NodeList xRows(const std::vector<x11::TopLevel>& mine, DumpLimits limits) {
  NodeList rows;
  int64_t ordinal = 0;
  for (const x11::TopLevel& t : mine) {
    if (static_cast<int64_t>(rows.size()) >= std::max<int64_t>(limits.maxRows, 1)) break;
    rows.push_back(std::make_shared<Node>(Node{
        .depth = 0,
        .path = std::to_string(++ordinal),
        .role = "Window",
        .name = cleanText(t.title),
        .x = t.x, .y = t.y, .w = t.w, .h = t.h,
        .windowId = static_cast<int64_t>(t.id),
        .noTree = true,
    }));
  }
  return rows;
}

}  // namespace oxel::computer::placement
