#include "linux/xconn.h"

#include "linux/xlib.h"

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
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

// Connections whose server went away (killed, or its session ended).
std::set<::Display*>& lostDisplays() {
  static auto* s = new std::set<::Display*>();
  return *s;
}

// Xlib's own handlers print and end the process: a server that goes away
// under a running call must end that call with an error, not the program.
// The handler returns quietly; the connection's exit handler notes the loss
// and returns too, and Xlib then fails every later request on it.
int quietIOError(::Display*) { return 0; }

void noteLost(::Display* d, void*) {
  std::lock_guard lock(errorsMu);
  lostDisplays().insert(d);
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
    XSetIOErrorHandler(quietIOError);
  });
}

}  // namespace

Error lostError(std::string_view what) {
  return Error(cat(what, ": X 显示连接已断开（X 服务器已退出或会话已结束）"));
}

void Connection::Closer::operator()(::Display* d) const {
  {
    std::lock_guard lock(errorsMu);
    pendingErrors().erase(d);
    lostDisplays().erase(d);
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
  XSetIOErrorExitHandler(d, noteLost, nullptr);
  return Connection(d);
}

::Window Connection::root() const { return DefaultRootWindow(dpy_.get()); }

::Atom Connection::atom(const char* name) const {
  return XInternAtom(dpy_.get(), name, 0);
}

bool Connection::lost() const {
  std::lock_guard lock(errorsMu);
  return lostDisplays().contains(dpy_.get());
}

Status Connection::sync(std::string_view what) const {
  XSync(dpy_.get(), 0);
  if (lost()) return fail(lostError(what));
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
