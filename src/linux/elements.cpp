// linuxPlatform: AppWindows, DumpElements and ElementAction over AT-SPI.
// Every operation holds the session's lock for its whole length (libatspi
// is not thread-safe) and starts by letting libatspi catch up with the
// signals that arrived since the last one.
#include <functional>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/numbers.h"
#include "linux/atspi.h"
#include "linux/linux_platform.h"
#include "linux/roles.h"
#include "linux/toplevels.h"

namespace oxel::computer {
namespace {

using atspi::Element;
using atspi::Rect;

// How long a set_value waits for the application to show what was written.
constexpr std::chrono::milliseconds kReadBackLimit{500};
constexpr std::chrono::milliseconds kReadBackStep{20};

// The client windows X knows; none when X cannot say (the header rows then
// carry window id 0).
std::vector<x11::TopLevel> clientWindows() {
  auto c = x11::Connection::open();
  if (!c) return {};
  auto tops = x11::topLevels(*c);
  return tops ? std::move(*tops) : std::vector<x11::TopLevel>{};
}

// The X window of a window row and of the window list, and the rectangle
// they carry: the X window's when one matched, because a window capture
// is of that window and its pixel (0,0) must be the row's corner (the
// accessible window's extents include a manager's frame, and a
// client-side decorated window's X window its shadows); the accessible
// window's otherwise.
struct RowWindow {
  int64_t id = 0;
  Rect rect;
};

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

// The rows of one element and, depth first, of its descendants.
class Dumper {
 public:
  Dumper(const Context& ctx, int64_t maxDepth) : ctx_(ctx), maxDepth_(maxDepth) {}

  void header(const std::string& path, const atspi::Facts& f, const Rect& r,
              int64_t windowID) {
    // A header row names the window; its value and description stay
    // with the window's own row.
    Node& n = add(0, path, "Window", f, r, windowID);
    n.Value.clear();
    n.Desc.clear();
  }

  Status element(const atspi::Known& e, const atspi::Facts& f, const Rect& r,
                 int64_t depth, const std::string& path) {
    if (full()) return {};
    add(depth, path, f.role, f, r, 0);
    if (depth >= maxDepth_) return {};
    std::vector<atspi::Child> kids;
    // As many children as rows are left.
    const size_t room = static_cast<size_t>(atspi::kMaxRows) - rows_.size();
    auto st = atspi::eachChild(ctx_, e, [&](atspi::Child& c) {
      kids.push_back(std::move(c));
      return kids.size() < room;
    });
    if (!st) return st;
    std::vector<atspi::Known> known;
    for (const atspi::Child& c : kids) known.push_back(c.known());
    const std::vector<atspi::Facts> facts = atspi::factsOf(known);
    for (size_t i = 0; i < kids.size() && !full(); ++i) {
      st = element(known[i], facts[i], kids[i].rect, depth + 1,
                   cat(path, ".", i + 1));
      if (!st) return st;
    }
    return {};
  }

  NodeList take() { return std::move(rows_); }

 private:
  bool full() const { return static_cast<int64_t>(rows_.size()) >= atspi::kMaxRows; }

  Node& add(int64_t depth, const std::string& path, std::string_view role,
            const atspi::Facts& f, const Rect& r, int64_t windowID) {
    auto n = std::make_shared<Node>(Node{
        .Depth = depth,
        .Path = path,
        .Role = std::string(role),
        .Name = atspi::cleanText(f.name),
        .Desc = atspi::cleanText(f.desc),
        .Value = atspi::cleanText(f.value),
        .X = r.x, .Y = r.y, .W = r.w, .H = r.h,
        .Enabled = f.enabled,
        .WindowID = windowID,
    });
    Node& ref = *n;
    rows_.push_back(std::move(n));
    return ref;
  }

  const Context& ctx_;
  const int64_t maxDepth_;
  NodeList rows_;
};

// The element a path names, what its enumeration learnt and its
// rectangle.
struct Found {
  Element element;
  uint64_t states = 0;
  int children = -1;
  std::optional<Rect> rect;
  atspi::Known known() const { return {element.get(), states, children}; }
};

Error gone(std::string_view detail) {
  return errChanged(cat("元素签名不符（", detail, "）"));
}

// Walks the path: the window's ordinal, then child ordinals as eachChild
// counts them.
Result<Found> walk(const Context& ctx, std::vector<Element>& wins,
                   std::string_view path) {
  const std::vector<std::string_view> segs = split(path, ".");
  auto ordinal = [](std::string_view s) -> int64_t {
    auto k = parseInt64(s);
    return k && *k >= 1 ? *k : 0;
  };
  const int64_t w = ordinal(segs[0]);
  if (w == 0 || w > static_cast<int64_t>(wins.size())) return fail(gone("element gone"));
  const atspi::Known window = atspi::knowOf(wins[w - 1].get());
  std::optional<Rect> r = atspi::extents(window.element);
  Found at{std::move(wins[w - 1]), window.states, window.children, r};
  for (size_t i = 1; i < segs.size(); ++i) {
    const int64_t want = ordinal(segs[i]);
    if (want == 0) return fail(gone("element gone"));
    int64_t k = 0;
    std::optional<Found> next;
    auto st = atspi::eachChild(ctx, at.known(), [&](atspi::Child& c) {
      if (++k < want) return true;
      next = Found{std::move(c.element), c.states, c.children, c.rect};
      return false;
    });
    if (!st) return fail(st.error());
    if (!next) return fail(gone("element gone"));
    at = std::move(*next);
  }
  return at;
}

ElemActionResult locate(const Rect& r) {
  return {.X = atspi::centreOf(r.x, r.w), .Y = atspi::centreOf(r.y, r.h), .HasPos = true};
}

// Reads until the application shows `want` or the wait ends; the last
// reading either way.
std::string readBack(const Context& ctx, const std::string& want,
                     const std::function<std::string()>& read) {
  const auto end = Clock::now() + kReadBackLimit;
  std::string got = read();
  while (got != want && Clock::now() < end) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (!ctx.sleep(kReadBackStep)) break;
    got = read();
  }
  return got;
}

// Presses as a click would: a click-like action; else selection, for an
// item its container can select (a list row's "activate" would open it
// rather than select it); else any other action; else the caller clicks
// the element's centre.
Result<ElemActionResult> press(const Found& at) {
  AtspiAccessible* e = at.element.get();
  auto acted = atspi::doAction(e, {"click", "press", "toggle"}, false);
  if (acted && !*acted && atspi::hasState(e, ATSPI_STATE_SELECTABLE)) {
    acted = atspi::selectInParent(e);
  }
  if (acted && !*acted) acted = atspi::doAction(e, {"activate", "open", "expand"}, true);
  if (!acted) return fail(acted.error());
  if (*acted) return ElemActionResult{.Text = "pressed"};
  if (!at.rect) return fail(gone("not showing"));
  return locate(*at.rect);
}

Result<ElemActionResult> setValue(const Context& ctx, AtspiAccessible* e,
                                  std::string_view value) {
  const std::string want(value);
  if (atspi::takesText(e)) {
    if (auto st = atspi::setText(e, want); !st) return fail(st.error());
    return ElemActionResult{
        .Text = cat("set:", readBack(ctx, want, [&] { return atspi::textOf(e); }))};
  }
  if (atspi::currentValue(e)) {
    auto number = atspi::parseNumber(value);
    if (!number) {
      return fail(cat("该元素只接受数值，", quote(value), " 不是数字"),
                  ErrorKind::kUnsupported);
    }
    if (auto st = atspi::setCurrentValue(e, *number); !st) return fail(st.error());
    auto read = [&] {
      auto v = atspi::currentValue(e);
      return v ? atspi::numberText(*v) : std::string();
    };
    return ElemActionResult{.Text = cat("set:", readBack(ctx, atspi::numberText(*number), read))};
  }
  return fail("元素不支持直接设值", ErrorKind::kUnsupported);
}

}  // namespace

Status linuxPlatform::readyAtspi(const Context& ctx) {
  if (!atspi_) {
    auto s = atspi::Session::open();
    if (!s) return fail(s.error());
    atspi_ = std::move(*s);
  }
  atspi_->begin(ctx);
  return {};
}

Result<std::vector<WinInfo>> linuxPlatform::AppWindows(const Context& ctx,
                                                       int64_t pid) {
  std::lock_guard lock(atspiMu_);
  if (auto st = readyAtspi(ctx); !st) return fail(st.error());
  auto wins = atspi::windows(ctx, pid);
  if (!wins) return fail(wins.error());
  const std::vector<x11::TopLevel> tops = wins->empty() ? std::vector<x11::TopLevel>{}
                                                        : clientWindows();
  std::vector<WinInfo> out;
  for (const Element& w : *wins) {
    std::string title = atspi::nameOf(w.get());
    const RowWindow x = rowWindow(tops, pid, title, atspi::extents(w.get()).value_or(Rect{}));
    const Rect& r = x.rect;
    out.push_back(WinInfo{.ID = x.id, .PID = pid, .App = "", .Title = std::move(title),
                          .X = r.x, .Y = r.y, .W = r.w, .H = r.h,
                          .Main = out.empty()});
  }
  return out;
}

Result<NodeList> linuxPlatform::DumpElements(const Context& ctx, int64_t pid,
                                             int64_t maxDepth) {
  std::lock_guard lock(atspiMu_);
  if (auto st = readyAtspi(ctx); !st) return fail(st.error());
  auto wins = atspi::windows(ctx, pid);
  if (!wins) return fail(wins.error());
  if (wins->empty()) return fail(cat("进程 ", pid, " 无可读窗口"));
  const std::vector<x11::TopLevel> tops = clientWindows();
  Dumper dump(ctx, atspi::effectiveDepth(maxDepth));
  int64_t ordinal = 0;
  for (const Element& w : *wins) {
    const std::string path = std::to_string(++ordinal);
    const atspi::Known known = atspi::knowOf(w.get());
    const atspi::Facts f = atspi::factsOf({known})[0];
    const Rect r = atspi::extents(w.get()).value_or(Rect{});
    const RowWindow x = rowWindow(tops, pid, f.name, r);
    dump.header(path, f, x.rect, x.id);
    if (auto st = dump.element(known, f, r, 1, path); !st) return fail(st.error());
  }
  return dump.take();
}

Result<ElemActionResult> linuxPlatform::ElementAction(
    const Context& ctx, int64_t pid, std::string_view path,
    std::string_view role, std::string_view name, std::string_view action,
    std::string_view value) {
  std::lock_guard lock(atspiMu_);
  if (auto st = readyAtspi(ctx); !st) return fail(st.error());
  auto wins = atspi::windows(ctx, pid);
  if (!wins) return fail(wins.error());
  if (wins->empty()) return fail(cat("进程 ", pid, " 已退出"), ErrorKind::kNotFound);
  auto at = walk(ctx, *wins, path);
  if (!at) return fail(at.error());
  AtspiAccessible* e = at->element.get();
  // A window's header row says "Window" whatever the window's own role.
  const bool windowRow = path.find('.') == std::string_view::npos && role == "Window";
  if (const std::string live = atspi::roleOf(e); !windowRow && !atspi::sameFold(live, role)) {
    return fail(gone(cat("role=", live)));
  }
  if (const std::string live = atspi::cleanText(atspi::nameOf(e));
      !name.empty() && !atspi::sameFold(live, name)) {
    return fail(gone(cat("name=", live)));
  }
  if (action == "press") return press(*at);
  if (action == "set_value") return setValue(ctx, e, value);
  if (action == "locate") {
    if (!at->rect) return fail(gone("not showing"));
    return locate(*at->rect);
  }
  return fail(cat("未知元素操作 ", quote(action), "（press/set_value/locate）"));
}

}  // namespace oxel::computer
