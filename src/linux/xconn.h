// One connection to the X server for one operation, and the few things
// every X concept file needs from it: atoms, the root window, X errors as
// values. A connection is used by one thread; operations running at once
// open their own, so none is shared and none needs a lock.
#pragma once

#include "linux/xlib.h"

#include <memory>
#include <optional>
#include <string_view>

#include "base/context.h"
#include "base/error.h"

namespace oxel::computer::x11 {

/// "<what>: X 显示连接已断开（X 服务器已退出或会话已结束）".
Error lostError(std::string_view what);

class Connection {
 public:
  /// Opens the display named by DISPLAY; fails with a message naming it.
  static Result<Connection> open();

  ::Display* get() const { return dpy_.get(); }
  ::Window root() const;
  /// The atom of the name, made when the server has none yet.
  ::Atom atom(const char* name) const;

  /// Waits until the server has handled every request sent so far. The
  /// first X error those requests caused since the last check fails it,
  /// as "<what>: <the X error's text>"; a server gone fails it with
  /// lostError().
  Status sync(std::string_view what) const;

  /// Whether the server went away under the connection: every request
  /// since has failed, and every later one does.
  bool lost() const;

  /// The next event that `match` accepts (the others are dropped), waiting
  /// until `until`: nothing when the time runs out first, the context's
  /// error when it ends first.
  template <class Match>
  Result<std::optional<XEvent>> nextEvent(const Context& ctx, Clock::time_point until,
                                          Match match) const {
    for (;;) {
      while (XPending(get()) > 0) {
        XEvent ev;
        XNextEvent(get(), &ev);
        if (match(ev)) return ev;
      }
      if (auto e = ctx.err()) return fail(*e);
      if (lost()) return fail(lostError("等待 X 事件"));
      if (Clock::now() >= until) return std::nullopt;
      awaitInput(until);
    }
  }

 private:
  // Sleeps until the server sends something, `until` passes or a short
  // slice ends (so that a cancelled call is noticed soon).
  void awaitInput(Clock::time_point until) const;

  struct Closer {
    void operator()(::Display* d) const;
  };
  explicit Connection(::Display* d) : dpy_(d) {}
  std::unique_ptr<::Display, Closer> dpy_;
};

}  // namespace oxel::computer::x11
