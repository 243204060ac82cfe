#include "linux/xconn.h"

#include "linux/xlib.h"

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "base/format.h"

namespace oxel::computer::x11 {
namespace {

// Xlib reports protocol errors to one process-wide handler; it files the
// first error of each connection here until that connection's next check.
std::mutex errorsMu;
std::map<::Display*, std::string>& pendingErrors() {
  static auto* m = new std::map<::Display*, std::string>();
  return *m;
}

int recordError(::Display* d, XErrorEvent* e) {
  char text[256] = {};
  XGetErrorText(d, e->error_code, text, sizeof text);
  std::lock_guard lock(errorsMu);
  pendingErrors().try_emplace(
      d, cat(text, " (request ", int(e->request_code), ".", int(e->minor_code),
             ", resource ", uint64_t(e->resourceid), ")"));
  return 0;
}

void initOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Before any other Xlib call: libraries in this process (the
    // accessibility bus lookup) may open connections of their own.
    XInitThreads();
    XSetErrorHandler(recordError);
  });
}

}  // namespace

void Connection::Closer::operator()(::Display* d) const {
  {
    std::lock_guard lock(errorsMu);
    pendingErrors().erase(d);
  }
  XCloseDisplay(d);
}

Result<Connection> Connection::open() {
  initOnce();
  const char* name = std::getenv("DISPLAY");
  ::Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    return fail(cat("无法连接 X 显示 ", quote(name ? name : ""),
                    "（需要图形会话：设置 DISPLAY）"));
  }
  return Connection(d);
}

::Window Connection::root() const { return DefaultRootWindow(dpy_.get()); }

::Atom Connection::atom(const char* name) const {
  return XInternAtom(dpy_.get(), name, 0);
}

Status Connection::sync(std::string_view what) const {
  XSync(dpy_.get(), 0);
  std::lock_guard lock(errorsMu);
  auto it = pendingErrors().find(dpy_.get());
  if (it == pendingErrors().end()) return {};
  Error e(cat(what, ": ", it->second));
  pendingErrors().erase(it);
  return fail(std::move(e));
}

void Connection::awaitInput(Clock::time_point until) const {
  constexpr std::chrono::milliseconds kSlice{20};
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
  pollfd fd{ConnectionNumber(get()), POLLIN, 0};
  ::poll(&fd, 1, static_cast<int>(std::clamp<int64_t>(left.count(), 0, kSlice.count())));
}

}  // namespace oxel::computer::x11
