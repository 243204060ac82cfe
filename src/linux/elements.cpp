// LinuxPlatform: appWindows, dumpElements and the element actions (press,
// set value, locate) over AT-SPI.
// Every operation holds the session's lock for its whole length (libatspi
// is not thread-safe) and starts by letting libatspi catch up with the
// signals that arrived since the last one.
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/numbers.h"
#include "computer/desktop_rules.h"
#include "linux/apps.h"
#include "linux/atspi.h"
#include "linux/linux_platform.h"
#include "linux/placement.h"
#include "linux/roles.h"
#include "linux/selection.h"
#include "linux/toplevels.h"

namespace oxel::computer {
namespace {

using placement::clientWindows;
using placement::ofProcess;
using placement::Offset;
using placement::RowWindow;
using placement::rowWindow;
using placement::windowOffset;
using placement::xRows;

using atspi::Element;
using atspi::Rect;

// How long a set_value waits for the application to show what was written.
constexpr std::chrono::milliseconds kReadBackLimit{500};

// How long a snapshot waits for an application that shows an X window
// but no window on the accessibility bus, when it started a moment ago:
// toolkits register some time after their first window maps (Qt).
constexpr std::chrono::milliseconds kRegisterWait{3000};
constexpr std::chrono::milliseconds kRegisterStep{100};
constexpr std::chrono::seconds kYoung{15};

// How long a snapshot waits for a web page that is still loading.
constexpr std::chrono::milliseconds kLoadWait{3000};
constexpr std::chrono::milliseconds kLoadStep{100};

// The process's windows on the bus, after a bounded wait when it started
// a moment ago and has yet to register; none for an older one (it never
// will: xterm). The session is readied and held.
Result<std::vector<Element>> waitForBus(const Context& ctx, atspi::Session& session,
                                        int64_t pid) {
  const auto age = procfs::processAge(pid);
  if (!age || *age > kYoung) return std::vector<Element>{};
  const auto end = Clock::now() + kRegisterWait;
  while (Clock::now() < end) {
    if (!ctx.sleep(kRegisterStep)) break;
    session.begin(ctx);
    auto wins = atspi::windows(ctx, pid);
    if (!wins || !wins->empty()) return wins;
  }
  if (auto e = ctx.err()) return fail(*e);
  return std::vector<Element>{};
}

// The rows of one element and of its descendants, depth first.
class Dumper {
 public:
  Dumper(const Context& ctx, DumpLimits limits) : ctx_(ctx), limits_(limits) {}

  // The offset of the window whose elements follow.
  void window(Offset o) { offset_ = o; }

  void header(const std::string& path, const atspi::Facts& f, const Rect& r,
              int64_t windowID) {
    // A header row names the window; its value and description stay
    // with the window's own row.
    Node& n = add(0, path, "Window", f, r, windowID);
    n.value.clear();
    n.desc.clear();
    n.states = {};
  }

  // An element without a rectangle (no component) gets a row without one.
  // The tree is walked element by element, children one by one (the way to
  // compare levels() with).
  Status element(const atspi::Known& e, const atspi::Facts& f, const std::optional<Rect>& r,
                 int64_t depth, const std::string& path) {
    if (full()) return {};
    add(depth, path, f.role, f, r ? offset_.apply(*r) : Rect{}, 0);
    if (f.states.busy) busy_.emplace_back(ATSPI_ACCESSIBLE(g_object_ref(e.element)));
    if (depth >= limits_.maxDepth) return {};
    std::vector<atspi::Child> kids;
    // As many children as rows are left.
    const size_t room = static_cast<size_t>(limits_.maxRows) - rows_.size();
    auto st = atspi::eachChild(ctx_, e, atspi::Fetch::kOneByOne, [&](atspi::Child& c) {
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

  // The same rows, the tree asked for a level at a time: the children of
  // all the elements of a level together (with what `app` says of the
  // application), so that a dump waits as often as the tree is deep, not
  // as often as it has elements. An element whose row would come after the
  // last row is not asked about.
  Status levels(const atspi::Known& e, const atspi::Facts& f, const std::optional<Rect>& r,
                const std::string& path, const atspi::AppFacts& app) {
    if (full()) return {};
    std::vector<Entry> tree;
    tree.push_back(Entry{nullptr, e, f, r, 1, {}});
    // This element's row and those of its descendants: at most this many.
    const auto room = static_cast<size_t>(limits_.maxRows) - rows_.size();
    for (std::vector<size_t> level{0}; !level.empty();) {
      const std::vector<size_t> at = preorder(tree);
      std::vector<size_t> parents;
      std::vector<atspi::Known> known;
      for (size_t i : level) {
        if (tree[i].depth < limits_.maxDepth && tree[i].known.children != 0 && at[i] + 1 < room) {
          parents.push_back(i);
          known.push_back(tree[i].known);
        }
      }
      auto kids = atspi::eachChildOfAll(ctx_, known, app);
      if (!kids) return fail(kids.error());
      level.clear();
      for (size_t p = 0; p < parents.size(); ++p) {
        for (atspi::Child& c : (*kids)[p]) {
          level.push_back(tree.size());
          tree[parents[p]].kids.push_back(tree.size());
          const atspi::Known k = c.known();
          const int64_t depth = tree[parents[p]].depth + 1;
          tree.push_back(Entry{std::move(c.element), k, {}, c.rect, depth, {}});
        }
      }
      learnFacts(tree, level, room, app.answersAll);
    }
    emit(tree, 0, path);
    return {};
  }

  NodeList take() { return std::move(rows_); }

  // The documents whose rows say they are still loading.
  std::vector<Element>& busy() { return busy_; }

 private:
  // An element of levels()'s tree: what was learnt of it, its depth and
  // its children on the screen (indexes into the tree).
  struct Entry {
    Element owned;  // null for the element the walk starts from
    atspi::Known known;
    atspi::Facts facts;
    std::optional<Rect> rect;
    int64_t depth = 0;
    std::vector<size_t> kids;
  };

  // Each entry's place in depth-first order among the entries known: no
  // more than its row's place among the rows, whatever is learnt later.
  static std::vector<size_t> preorder(const std::vector<Entry>& tree) {
    std::vector<size_t> at(tree.size(), 0);
    size_t next = 0;
    for (std::vector<size_t> stack{0}; !stack.empty();) {
      const size_t i = stack.back();
      stack.pop_back();
      at[i] = next++;
      stack.insert(stack.end(), tree[i].kids.rbegin(), tree[i].kids.rend());
    }
    return at;
  }

  // The facts of the new entries whose rows may come before the last row,
  // asked for together.
  static void learnFacts(std::vector<Entry>& tree, const std::vector<size_t>& fresh,
                         size_t room, bool answersAll) {
    const std::vector<size_t> at = preorder(tree);
    std::vector<size_t> wanted;
    std::vector<atspi::Known> known;
    for (size_t i : fresh) {
      if (at[i] < room) {
        wanted.push_back(i);
        known.push_back(tree[i].known);
      }
    }
    std::vector<atspi::Facts> facts = atspi::factsOf(known, answersAll);
    for (size_t k = 0; k < wanted.size(); ++k) {
      Entry& e = tree[wanted[k]];
      e.known.children = facts[k].children;
      e.facts = std::move(facts[k]);
    }
  }

  // The rows of the entry and its descendants, depth first, until full.
  void emit(const std::vector<Entry>& tree, size_t i, const std::string& path) {
    if (full()) return;
    const Entry& e = tree[i];
    add(e.depth, path, e.facts.role, e.facts, e.rect ? offset_.apply(*e.rect) : Rect{}, 0);
    if (e.facts.states.busy) busy_.emplace_back(ATSPI_ACCESSIBLE(g_object_ref(e.known.element)));
    for (size_t k = 0; k < e.kids.size() && !full(); ++k) {
      emit(tree, e.kids[k], cat(path, ".", k + 1));
    }
  }

  bool full() const { return static_cast<int64_t>(rows_.size()) >= limits_.maxRows; }

  Node& add(int64_t depth, const std::string& path, std::string_view role,
            const atspi::Facts& f, const Rect& r, int64_t windowID) {
    auto n = std::make_shared<Node>(Node{
        .depth = depth,
        .path = path,
        .role = std::string(role),
        .name = cleanText(f.name),
        .desc = cleanText(f.desc),
        .value = cleanText(f.value),
        .x = r.x, .y = r.y, .w = r.w, .h = r.h,
        .enabled = f.enabled,
        .windowId = windowID,
        .states = f.states,
    });
    Node& ref = *n;
    rows_.push_back(std::move(n));
    return ref;
  }

  const Context& ctx_;
  const DumpLimits limits_;
  Offset offset_;
  NodeList rows_;
  std::vector<Element> busy_;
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

// The offset of a window for the element actions: X is asked only when
// the window sits at 0,0, where a toolkit may measure from it.
Offset offsetOf(AtspiAccessible* window, int64_t pid, const std::optional<Rect>& r) {
  if (!r || r->x != 0 || r->y != 0) return {};
  return windowOffset(rowWindow(clientWindows(), pid, atspi::nameOf(window), *r), *r);
}

// Walks the path: the window's ordinal, then child ordinals as eachChild
// counts them.
Result<Found> walk(const Context& ctx, atspi::Fetch how, std::vector<Element>& wins,
                   std::string_view path, int64_t pid) {
  const std::vector<std::string_view> segs = split(path, ".");
  auto ordinal = [](std::string_view s) -> int64_t {
    auto k = parseInt64(s);
    return k && *k >= 1 ? *k : 0;
  };
  const int64_t w = ordinal(segs[0]);
  if (w == 0 || w > static_cast<int64_t>(wins.size())) return fail(errElementChanged("element gone"));
  const atspi::Known window = atspi::knowOf(wins[w - 1].get());
  std::optional<Rect> r = atspi::extents(window.element);
  const Offset offset = offsetOf(window.element, pid, r);
  Found at{std::move(wins[w - 1]), window.states, window.children, r};
  for (size_t i = 1; i < segs.size(); ++i) {
    const int64_t want = ordinal(segs[i]);
    if (want == 0) return fail(errElementChanged("element gone"));
    int64_t k = 0;
    std::optional<Found> next;
    auto st = atspi::eachChild(ctx, at.known(), how, [&](atspi::Child& c) {
      if (++k < want) return true;
      next = Found{std::move(c.element), c.states, c.children, c.rect};
      return false;
    });
    if (!st) return fail(st.error());
    if (!next) return fail(errElementChanged("element gone"));
    at = std::move(*next);
  }
  if (at.rect) at.rect = offset.apply(*at.rect);
  return at;
}

Result<Point> centreOfShowing(const Found& at) {
  if (!at.rect) return fail(errElementChanged("not showing"));
  return centreOf(at.rect->x, at.rect->y, at.rect->w, at.rect->h);
}

// Reads until the application shows `want` or the wait ends; the last
// reading either way.
std::string readBack(const Context& ctx, const std::string& want,
                     const std::function<std::string()>& read) {
  return atspi::readUntil(ctx, want, read, kReadBackLimit);
}

// One way of pressing, in AT-SPI's words. Selection is for an item its
// container can select: a list row's "activate" would open it rather
// than select it. The last way takes any action the element has.
Result<bool> pressWay(AtspiAccessible* e, PressWay way) {
  switch (way) {
    case PressWay::kInvoke: return atspi::doAction(e, {"click", "press"}, false);
    case PressWay::kToggle: return atspi::doAction(e, {"toggle"}, false);
    case PressWay::kSelect:
      if (!atspi::hasState(e, ATSPI_STATE_SELECTABLE)) return false;
      return atspi::selectInParent(e);
    case PressWay::kExpand: return atspi::doAction(e, {"activate", "open", "expand"}, true);
  }
  return false;
}

// Presses as a click would, the ways in the shared order; with none, the
// point the caller clicks.
Result<PressOutcome> press(const Found& at) {
  for (PressWay way : kPressOrder) {
    auto acted = pressWay(at.element.get(), way);
    if (!acted) return fail(acted.error());
    if (*acted) return PressOutcome{.pressed = true};
  }
  auto pt = centreOfShowing(at);
  if (!pt) return fail(pt.error());
  return PressOutcome{.clickAt = *pt};
}

Result<WriteOutcome> setValue(const Context& ctx, AtspiAccessible* e,
                              std::string_view value) {
  const std::string want(value);
  if (atspi::takesText(e)) {
    if (auto st = atspi::setText(e, want); !st) return fail(st.error());
    return WriteOutcome{readBack(ctx, want, [&] { return atspi::textOf(e); })};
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
    return WriteOutcome{readBack(ctx, atspi::numberText(*number), read)};
  }
  // A combo box or a list: the option the value names.
  if (auto choice = atspi::choiceOf(e)) {
    std::vector<std::string> names;
    for (const Element& o : choice->options) names.push_back(cleanText(atspi::nameOf(o.get())));
    auto i = atspi::pickOption(names, value);
    if (!i) return fail(i.error());
    auto got = atspi::choose(ctx, *choice, *i, kReadBackLimit);
    if (!got) return fail(got.error());
    return WriteOutcome{.readBack = std::move(*got), .chosen = names[*i]};
  }
  return fail("元素不支持直接设值", ErrorKind::kUnsupported);
}

// Finds the element a reference names: the process's window, the path,
// then role and name. The caller holds the session, readied.
Result<Found> find(const Context& ctx, const atspi::Session& session, const ElementRef& ref) {
  auto wins = atspi::windows(ctx, ref.pid);
  if (!wins) return fail(wins.error());
  if (wins->empty()) return fail(errProcessGone(ref.pid));
  auto at = walk(ctx, session.fetch(), *wins, ref.path, ref.pid);
  if (!at) return fail(at.error());
  AtspiAccessible* e = at->element.get();
  // A window's header row says "Window" whatever the window's own role.
  const bool windowRow = ref.path.find('.') == std::string_view::npos && ref.role == "Window";
  if (const std::string live = atspi::roleOf(e); !windowRow && !sameName(live, ref.role)) {
    return fail(errElementChanged(cat("role=", live)));
  }
  if (const std::string live = cleanText(atspi::nameOf(e));
      !ref.name.empty() && !sameName(live, ref.name)) {
    return fail(errElementChanged(cat("name=", live)));
  }
  return at;
}

}  // namespace

Status LinuxPlatform::readyAtspi(const Context& ctx) {
  if (!atspi_) {
    auto s = atspi::Session::open(fetch_);
    if (!s) return fail(s.error());
    atspi_ = std::move(*s);
  }
  atspi_->begin(ctx);
  return {};
}

Result<std::vector<WindowInfo>> LinuxPlatform::appWindows(const Context& ctx,
                                                       int64_t pid) {
  std::lock_guard lock(atspiMu_);
  if (auto st = readyAtspi(ctx); !st) return fail(st.error());
  auto wins = atspi::windows(ctx, pid);
  if (!wins) return fail(wins.error());
  const std::vector<x11::TopLevel> tops = clientWindows();
  std::vector<WindowInfo> out;
  // An application without an element tree: its windows as X shows them.
  if (wins->empty()) {
    for (const x11::TopLevel& t : ofProcess(tops, pid)) {
      out.push_back(WindowInfo{.id = static_cast<int64_t>(t.id), .pid = pid, .app = "",
                               .title = t.title, .x = t.x, .y = t.y, .w = t.w, .h = t.h,
                               .main = out.empty()});
    }
    return out;
  }
  for (const Element& w : *wins) {
    std::string title = atspi::nameOf(w.get());
    const RowWindow x = rowWindow(tops, pid, title, atspi::extents(w.get()).value_or(Rect{}));
    const Rect& r = x.rect;
    out.push_back(WindowInfo{.id = x.id, .pid = pid, .app = "", .title = std::move(title),
                          .x = r.x, .y = r.y, .w = r.w, .h = r.h,
                          .main = out.empty()});
  }
  return out;
}

namespace {

// Waits until none of the documents is loading any more (one that is gone
// is not), or `end` passes; whether they all finished. The session is
// readied and held.
bool waitLoaded(const Context& ctx, atspi::Session& session, const std::vector<Element>& docs,
                Clock::time_point end) {
  while (Clock::now() < end) {
    if (!ctx.sleep(kLoadStep)) return false;
    session.begin(ctx);
    if (std::ranges::none_of(docs, [](const Element& d) {
          return atspi::hasState(d.get(), ATSPI_STATE_BUSY);
        })) {
      return true;
    }
  }
  return false;
}

// One dump of the process's windows; `busy` receives the documents still
// loading. The session is readied and held.
Result<NodeList> dumpOnce(const Context& ctx, atspi::Session& session, int64_t pid,
                          DumpLimits limits, std::vector<Element>& busy) {
  auto wins = atspi::windows(ctx, pid);
  if (!wins) return fail(wins.error());
  std::vector<x11::TopLevel> tops = clientWindows();
  if (wins->empty()) {
    const std::vector<x11::TopLevel> mine = ofProcess(tops, pid);
    if (mine.empty()) return fail(errNoWindow(pid));
    wins = waitForBus(ctx, session, pid);
    if (!wins) return fail(wins.error());
    if (wins->empty()) return xRows(mine, limits);
  }
  // The application's cache of its tree, where it offers one, saves asking
  // each element what the cache already says; one toolkit's answers for all
  // properties at once save asking for them one by one.
  atspi::AppFacts app;
  if (session.fetch() == atspi::Fetch::kTogether) app = atspi::appFactsOf(wins->front().get());
  Dumper dump(ctx, limits);
  int64_t ordinal = 0;
  for (const Element& w : *wins) {
    const std::string path = std::to_string(++ordinal);
    atspi::Known known = atspi::knowOf(w.get());
    if (app.cache) known.item = atspi::itemOf(*app.cache, w.get());
    const atspi::Facts f = atspi::factsOf({known})[0];
    const Rect r = atspi::extents(w.get()).value_or(Rect{});
    const RowWindow x = rowWindow(tops, pid, f.name, r);
    dump.header(path, f, x.rect, x.id);
    dump.window(windowOffset(x, r));
    auto st = session.fetch() == atspi::Fetch::kTogether
                  ? dump.levels(known, f, r, path, app)
                  : dump.element(known, f, r, 1, path);
    if (!st) return fail(st.error());
  }
  busy = std::move(dump.busy());
  return dump.take();
}

}  // namespace

Result<NodeList> LinuxPlatform::dumpElements(const Context& ctx, int64_t pid,
                                             DumpLimits limits) {
  std::lock_guard lock(atspiMu_);
  if (auto st = readyAtspi(ctx); !st) return fail(st.error());
  // A page still loading is waited for, a while, and dumped once loaded;
  // past the wait its rows say it is loading.
  const auto loadEnd = Clock::now() + kLoadWait;
  for (;;) {
    std::vector<Element> busy;
    auto rows = dumpOnce(ctx, *atspi_, pid, limits, busy);
    if (!rows || busy.empty() || !waitLoaded(ctx, *atspi_, busy, loadEnd)) return rows;
  }
}

Result<PressOutcome> LinuxPlatform::pressElement(const Context& ctx,
                                                 const ElementRef& element) {
  std::lock_guard lock(atspiMu_);
  if (auto st = readyAtspi(ctx); !st) return fail(st.error());
  auto at = find(ctx, *atspi_, element);
  if (!at) return fail(at.error());
  return press(*at);
}

Result<WriteOutcome> LinuxPlatform::setElementValue(const Context& ctx,
                                                    const ElementRef& element,
                                                    std::string_view value) {
  std::lock_guard lock(atspiMu_);
  if (auto st = readyAtspi(ctx); !st) return fail(st.error());
  auto at = find(ctx, *atspi_, element);
  if (!at) return fail(at.error());
  return setValue(ctx, at->element.get(), value);
}

Result<Point> LinuxPlatform::locateElement(const Context& ctx,
                                           const ElementRef& element) {
  std::lock_guard lock(atspiMu_);
  if (auto st = readyAtspi(ctx); !st) return fail(st.error());
  auto at = find(ctx, *atspi_, element);
  if (!at) return fail(at.error());
  // The point is for the pointer and keys that follow: a focusable
  // element takes the focus as well, so that keys reach it even when the
  // click is late or lands on a popup (web pages take it this way).
  if (atspi::hasBit(at->states, ATSPI_STATE_FOCUSABLE)) atspi::grabFocus(at->element.get());
  return centreOfShowing(*at);
}

}  // namespace oxel::computer
