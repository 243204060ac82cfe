#include "linux/toplevels.h"

#include "linux/xlib.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

#include "base/format.h"
#include "linux/clipboard.h"

namespace oxel::computer::x11 {
namespace {

using namespace std::chrono_literals;

// How long activate() waits for the window to become the active one, and
// how often it looks.
constexpr auto kActivateWait = 1s;
constexpr auto kActivatePoll = 20ms;

::Window firstWindow(const Property& p) {
  std::vector<unsigned long> ids = longs(p);
  return ids.empty() ? 0 : ids[0];
}

// WM_NAME in whichever encoding the client chose.
std::string legacyTitle(const Connection& c, ::Window w) {
  Property p = readProperty(c, w, XA_WM_NAME);
  if (p.format != 8) return "";
  if (p.type == XA_STRING) return latin1ToUtf8(p.data);
  if (p.type == c.atom("UTF8_STRING")) return p.data;
  // COMPOUND_TEXT and the like: Xlib knows the encodings.
  XTextProperty text{reinterpret_cast<unsigned char*>(p.data.data()), p.type, 8,
                     p.items};
  char** list = nullptr;
  int count = 0;
  std::string out;
  if (Xutf8TextPropertyToTextList(c.get(), &text, &list, &count) >= 0 && list) {
    for (int i = 0; i < count; ++i) out += list[i];
    XFreeStringList(list);
  }
  return out;
}

std::string titleOf(const Connection& c, ::Window w) {
  Property p = readProperty(c, w, c.atom("_NET_WM_NAME"));
  if (p.format == 8 && p.type == c.atom("UTF8_STRING")) return p.data;
  return legacyTitle(c, w);
}

// The window as a TopLevel; nothing when it vanished meanwhile.
std::optional<TopLevel> readTopLevel(const Connection& c, ::Window w) {
  TopLevel t{.id = w};
  XWindowAttributes a{};
  const bool exists = XGetWindowAttributes(c.get(), w, &a) != 0;
  int x = 0, y = 0;
  ::Window child = 0;
  if (exists) XTranslateCoordinates(c.get(), w, c.root(), 0, 0, &x, &y, &child);
  std::vector<unsigned long> pid = longs(readProperty(c, w, c.atom("_NET_WM_PID")));
  t.pid = pid.empty() ? 0 : static_cast<int64_t>(pid[0]);
  t.title = titleOf(c, w);
  if (!c.sync("read window") || !exists) return std::nullopt;
  t.x = x;
  t.y = y;
  t.w = a.width;
  t.h = a.height;
  return t;
}

// The root's children bottom to top, as the server stacks them.
std::vector<::Window> rootChildren(const Connection& c) {
  ::Window root = 0, parent = 0;
  ::Window* children = nullptr;
  unsigned n = 0;
  std::vector<::Window> out;
  if (XQueryTree(c.get(), c.root(), &root, &parent, &children, &n) != 0) {
    out.assign(children, children + n);
  }
  if (children) XFree(children);
  return out;
}

// Without a manager: what an application shows as a window of its own.
bool looksLikeClient(const Connection& c, ::Window w) {
  XWindowAttributes a{};
  if (XGetWindowAttributes(c.get(), w, &a) == 0) return false;
  return a.map_state == IsViewable && !a.override_redirect &&
         a.c_class == InputOutput && (a.width > 1 || a.height > 1);
}

std::vector<::Window> clientWindows(const Connection& c) {
  if (hasWindowManager(c)) {
    Property stacking = readProperty(c, c.root(), c.atom("_NET_CLIENT_LIST_STACKING"));
    if (stacking.type != None) return longs(stacking);
    return longs(readProperty(c, c.root(), c.atom("_NET_CLIENT_LIST")));
  }
  std::vector<::Window> out;
  for (::Window w : rootChildren(c)) {
    if (looksLikeClient(c, w)) out.push_back(w);
  }
  (void)c.sync("list windows");  // children that vanished meanwhile
  return out;
}

// The root's child that holds w (w itself when it is one), or 0.
::Window topAncestor(const Connection& c, ::Window w) {
  for (;;) {
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned n = 0;
    if (XQueryTree(c.get(), w, &root, &parent, &children, &n) == 0) return 0;
    if (children) XFree(children);
    if (parent == root || parent == 0) return w;
    w = parent;
  }
}

// Whether the keyboard focus is in w's top-level window (the manager's
// frame included). The manager updates _NET_ACTIVE_WINDOW only after the
// focus moved, so the property alone may still name a window that lost
// the focus, or is about to lose it to one mapped just before.
bool holdsFocus(const Connection& c, ::Window w) {
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(c.get(), &focus, &revert);
  if (focus == None || focus == PointerRoot) return false;
  const bool within = topAncestor(c, focus) == topAncestor(c, w);
  (void)c.sync("focus");
  return within;
}

void requestActivation(const Connection& c, ::Window w, bool viewable) {
  // ICCCM: an iconic window is restored by mapping it.
  if (!viewable) XMapWindow(c.get(), w);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = c.atom("_NET_ACTIVE_WINDOW");
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = 2;  // source: a pager, which managers obey
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(c.get(), c.root(), 0, SubstructureRedirectMask | SubstructureNotifyMask,
             &ev);
}

}  // namespace

Property readProperty(const Connection& c, ::Window w, ::Atom name, bool remove,
                      size_t limit) {
  Property p;
  unsigned char* data = nullptr;
  unsigned long after = 0;
  // The length is in 32-bit units; the server deletes the property only
  // when it was read to its end.
  const long units = static_cast<long>(std::min<size_t>(limit / 4 + 1, 0x1fffffff));
  if (XGetWindowProperty(c.get(), w, name, 0, units, remove ? 1 : 0,
                         AnyPropertyType, &p.type, &p.format, &p.items, &after,
                         &data) != Success) {
    return {};
  }
  p.more = after > 0;
  if (data) {
    const size_t unit = p.format == 32 ? sizeof(long) : p.format == 16 ? sizeof(short) : 1;
    p.data.assign(reinterpret_cast<const char*>(data), p.items * unit);
    XFree(data);
  }
  return p;
}

std::vector<unsigned long> longs(const Property& p) {
  if (p.format != 32 || p.items == 0) return {};
  std::vector<unsigned long> out(p.items);
  std::memcpy(out.data(), p.data.data(), p.items * sizeof(unsigned long));
  return out;
}

bool hasWindowManager(const Connection& c) {
  const ::Atom check = c.atom("_NET_SUPPORTING_WM_CHECK");
  const ::Window w = firstWindow(readProperty(c, c.root(), check));
  // A manager that ended leaves the property naming a window that is gone
  // (or, later, someone else's).
  const bool live = w != 0 && firstWindow(readProperty(c, w, check)) == w;
  (void)c.sync("window manager check");
  return live;
}

Result<std::vector<TopLevel>> topLevels(const Connection& c) {
  std::vector<TopLevel> out;
  for (::Window w : clientWindows(c)) {
    if (auto t = readTopLevel(c, w)) out.push_back(std::move(*t));
  }
  return out;
}

::Window activeWindow(const Connection& c) {
  if (hasWindowManager(c)) {
    return firstWindow(readProperty(c, c.root(), c.atom("_NET_ACTIVE_WINDOW")));
  }
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(c.get(), &focus, &revert);
  if (focus == None || focus == PointerRoot || focus == c.root()) return 0;
  const ::Window top = topAncestor(c, focus);
  (void)c.sync("focus");
  return top;
}

Status activate(const Context& ctx, const Connection& c, ::Window w) {
  XWindowAttributes a{};
  if (w == 0 || XGetWindowAttributes(c.get(), w, &a) == 0) {
    (void)c.sync("activate");
    return fail(cat("窗口 ", uint64_t(w), " 不存在"), ErrorKind::kNotFound);
  }
  if (hasWindowManager(c)) {
    requestActivation(c, w, a.map_state == IsViewable);
  } else {
    XMapRaised(c.get(), w);
    XSetInputFocus(c.get(), w, RevertToParent, CurrentTime);
  }
  if (auto st = c.sync(cat("激活窗口 ", uint64_t(w))); !st) return st;
  const auto until = Clock::now() + kActivateWait;
  while (activeWindow(c) != w || !holdsFocus(c, w)) {
    if (Clock::now() >= until) {
      return fail(cat("窗口 ", uint64_t(w), " 未能成为活动窗口"));
    }
    if (auto st = ctx.sleep(kActivatePoll); !st) return st;
  }
  return {};
}

Status activate(const Connection& c, ::Window w) {
  return activate(Context::background(), c, w);
}

}  // namespace oxel::computer::x11
