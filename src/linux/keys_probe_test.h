// For desktop tests of input: a window of the test's own that takes the
// focus and records, as they arrive, the pointer and key events it gets.
// Keys are read with the keyboard map of their moment (the map is
// refreshed on every MappingNotify before later keys are read), as any
// application reads them. It can answer _NET_WM_PING as toolkits do.
#pragma once

#include <poll.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/format.h"
#include "linux/xconn.h"

namespace oxel::computer::x11::probe {

/// One event as the window received it.
struct Event {
  int type = 0;  // ButtonPress, ButtonRelease, MotionNotify, KeyPress, KeyRelease
  unsigned button = 0;
  int x = 0, y = 0;          // in the window
  int xRoot = 0, yRoot = 0;  // on the screen
  unsigned state = 0;
  KeySym plain = NoSymbol;   // the key's unshifted keysym
  KeySym typed = NoSymbol;   // what the key types with the state it came with
};

/// The character a typed keysym stands for, as UTF-8; Return and Tab as
/// line end and tab; "" for modifiers; "<name>" for other keys.
inline std::string keysymText(KeySym s) {
  if (s == XK_Return) return "\n";
  if (s == XK_Tab) return "\t";
  if (IsModifierKey(s)) return "";
  std::string out;
  if ((s >= 0x20 && s < 0x7f) || (s >= 0xa0 && s <= 0xff)) {
    appendRune(out, char32_t(s));
  } else if (s >= 0x01000100 && s <= 0x0110ffff) {
    appendRune(out, char32_t(s - 0x01000000));
  } else {
    const char* name = XKeysymToString(s);
    out = cat("<", name ? name : "?", ">");
  }
  return out;
}

/// The server's whole keyboard map as text, for before/after comparisons:
/// every key's core row and its XKB description (groups, types, keysyms,
/// explicit components, actions).
inline std::string keyboardMap() {
  auto c = Connection::open();
  if (!c) return {};
  int minK = 0, maxK = 0, width = 0;
  XDisplayKeycodes(c->get(), &minK, &maxK);
  KeySym* core = XGetKeyboardMapping(c->get(), KeyCode(minK), maxK - minK + 1, &width);
  XkbDescPtr d = XkbGetMap(c->get(),
                           XkbKeySymsMask | XkbKeyTypesMask | XkbKeyActionsMask |
                               XkbExplicitComponentsMask,
                           XkbUseCoreKbd);
  std::string out;
  for (int k = minK; k <= maxK; ++k) {
    out += cat(k, ":");
    for (int j = 0; j < width; ++j) out += cat(" ", uint64_t(core[(k - minK) * width + j]));
    if (d != nullptr) {
      const XkbSymMapRec& m = d->map->key_sym_map[k];
      out += cat(" | groups ", int(m.group_info), " width ", int(m.width), " types");
      for (int g = 0; g < XkbKeyNumGroups(d, k); ++g) out += cat(" ", int(m.kt_index[g]));
      out += " syms";
      for (int i = 0; i < XkbKeyNumSyms(d, k); ++i) {
        out += cat(" ", uint64_t(XkbKeySymsPtr(d, k)[i]));
      }
      out += cat(" explicit ", int(d->server->c_explicit[k]), " actions");
      if (XkbKeyHasActions(d, k)) {
        for (int i = 0; i < XkbKeyNumActions(d, k); ++i) {
          out += cat(" ", int(XkbKeyActionsPtr(d, k)[i].type));
        }
      }
    }
    out += "\n";
  }
  XFree(core);
  if (d != nullptr) XkbFreeKeyboard(d, 0, 1);
  return out;
}

/// Keycodes without any keysym: those typing may lend.
inline size_t spareKeycodeCount() {
  auto c = Connection::open();
  if (!c) return 0;
  int minK = 0, maxK = 0, width = 0;
  XDisplayKeycodes(c->get(), &minK, &maxK);
  KeySym* s = XGetKeyboardMapping(c->get(), KeyCode(minK), maxK - minK + 1, &width);
  size_t n = 0;
  for (int k = 0; k <= maxK - minK; ++k) {
    bool empty = true;
    for (int j = 0; j < width; ++j) empty = empty && s[k * width + j] == NoSymbol;
    n += empty;
  }
  XFree(s);
  return n;
}

/// The keycodes the server holds down now.
inline std::vector<int> keysDown() {
  auto c = Connection::open();
  if (!c) return {-1};
  char bits[32] = {};
  XQueryKeymap(c->get(), bits);
  std::vector<int> down;
  for (int k = 0; k < 256; ++k) {
    if (bits[k / 8] & (1 << (k % 8))) down.push_back(k);
  }
  return down;
}

/// How a window that takes pings answers them: to the root's substructure
/// (GTK), to the root's structure (Qt), or not at all (a client that hangs
/// or ignores them).
enum class Answer { kLikeGtk, kLikeQt, kNever };

class Window {
 public:
  /// Starts the reader; ready() tells when the window is mapped and focused.
  Window(int w, int h, bool takesPings, Answer answer = Answer::kLikeGtk)
      : w_(w), h_(h), pings_(takesPings), answer_(answer) {
    thread_ = std::thread([this] { run(); });
  }
  ~Window() {
    stop_ = true;
    thread_.join();
  }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  /// True once the window is viewable and has the input focus; asks for
  /// the mapping and the focus again while it lacks them (a window manager
  /// that was still starting may drop a map request or focus a window of
  /// its own).
  bool ready() const {
    auto c = Connection::open();
    if (id_ == None) {
      // A window manager still starting can drop the map request.
      XWindowAttributes a{};
      if (created_ != None && XGetWindowAttributes(c->get(), created_, &a) &&
          a.map_state == IsUnmapped) {
        XMapWindow(c->get(), created_);
      }
      (void)c->sync("map");
      return false;
    }
    ::Window focus = None;
    int revert = 0;
    XGetInputFocus(c->get(), &focus, &revert);
    if (focus == id_.load()) return true;
    XSetInputFocus(c->get(), id_, RevertToParent, CurrentTime);
    (void)c->sync("focus");
    return false;
  }

  /// Where the window's top-left pixel is on the screen now.
  std::pair<int, int> origin() const {
    auto c = Connection::open();
    int x = 0, y = 0;
    ::Window child = None;
    XTranslateCoordinates(c->get(), id_, c->root(), 0, 0, &x, &y, &child);
    return {x, y};
  }

  std::vector<Event> events() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  std::vector<Event> events(int type) const {
    std::vector<Event> out;
    for (const Event& e : events()) {
      if (e.type == type) out.push_back(e);
    }
    return out;
  }
  void clear() {
    std::lock_guard lock(mu_);
    events_.clear();
  }
  /// The text the key presses so far typed.
  std::string typed() const {
    std::string out;
    for (const Event& e : events(KeyPress)) out += keysymText(e.typed);
    return out;
  }
  int pingsAnswered() const { return answered_; }
  int pingsReceived() const { return received_; }
  /// Runs `f` on the reader's thread for each ping, before answering it.
  void onPing(std::function<void()> f) {
    std::lock_guard lock(mu_);
    onPing_ = std::move(f);
  }

 private:
  void run() {
    auto c = Connection::open();
    if (!c) return;
    ::Display* d = c->get();
    ::Window win = XCreateSimpleWindow(d, c->root(), 0, 0, unsigned(w_), unsigned(h_), 0, 0,
                                       0xffffff);
    XStoreName(d, win, "oxel input probe");
    if (pings_) {
      Atom ping = c->atom("_NET_WM_PING");
      XSetWMProtocols(d, win, &ping, 1);
    }
    XSelectInput(d, win, KeyPressMask | KeyReleaseMask | ButtonPressMask |
                             ButtonReleaseMask | PointerMotionMask | StructureNotifyMask);
    XMapWindow(d, win);
    XFlush(d);
    created_ = win;
    while (!stop_) {
      while (XPending(d) > 0) handle(*c, win);
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      poll(&p, 1, 20);
    }
    XDestroyWindow(d, win);
    XSync(d, 0);
  }

  void handle(const Connection& c, ::Window win) {
    ::Display* d = c.get();
    XEvent ev;
    XNextEvent(d, &ev);
    Event e;
    e.type = ev.type;
    switch (ev.type) {
      case MapNotify:
        XSetInputFocus(d, win, RevertToParent, CurrentTime);
        XSync(d, 0);
        id_ = win;
        return;
      case MappingNotify:
        XRefreshKeyboardMapping(&ev.xmapping);
        return;
      case ClientMessage:
        if (pings_ && Atom(ev.xclient.data.l[0]) == c.atom("_NET_WM_PING")) {
          std::function<void()> f;
          {
            std::lock_guard lock(mu_);
            f = onPing_;
          }
          if (f) f();
          ++received_;
          if (answer_ == Answer::kNever) return;
          ev.xclient.window = c.root();
          const long mask = answer_ == Answer::kLikeQt ? StructureNotifyMask : SubstructureNotifyMask;
          XSendEvent(d, c.root(), 0, mask | SubstructureRedirectMask, &ev);
          XFlush(d);
          ++answered_;
        }
        return;
      case ButtonPress:
      case ButtonRelease:
        e.button = ev.xbutton.button;
        e.x = ev.xbutton.x, e.y = ev.xbutton.y;
        e.xRoot = ev.xbutton.x_root, e.yRoot = ev.xbutton.y_root;
        e.state = ev.xbutton.state;
        break;
      case MotionNotify:
        e.x = ev.xmotion.x, e.y = ev.xmotion.y;
        e.xRoot = ev.xmotion.x_root, e.yRoot = ev.xmotion.y_root;
        e.state = ev.xmotion.state;
        break;
      case KeyPress:
      case KeyRelease: {
        e.state = ev.xkey.state;
        e.plain = XLookupKeysym(&ev.xkey, 0);
        char buf[16];
        XLookupString(&ev.xkey, buf, sizeof buf, &e.typed, nullptr);
        break;
      }
      default:
        return;
    }
    std::lock_guard lock(mu_);
    events_.push_back(e);
  }

  const int w_, h_;
  const bool pings_;
  const Answer answer_;
  std::atomic<bool> stop_{false};
  std::atomic<::Window> created_{None};
  std::atomic<::Window> id_{None};  // once mapped
  std::atomic<int> answered_{0};
  std::atomic<int> received_{0};
  mutable std::mutex mu_;
  std::vector<Event> events_;
  std::function<void()> onPing_;
  std::thread thread_;
};

}  // namespace oxel::computer::x11::probe
