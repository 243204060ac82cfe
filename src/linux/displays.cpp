// LinuxPlatform: Displays and ScreenSize. The displays are the monitors
// RandR reports (the screens the desktop is shown on, their names as the
// server knows them); without RandR, the one root window.
#include <algorithm>

#include "base/format.h"
#include "linux/linux_platform.h"
#include "linux/xconn.h"

namespace oxel::computer {
namespace {

Display wholeRoot(const x11::Connection& c) {
  ::Display* d = c.get();
  return Display{.index = 0,
                 .x = 0,
                 .y = 0,
                 .w = DisplayWidth(d, DefaultScreen(d)),
                 .h = DisplayHeight(d, DefaultScreen(d)),
                 .main = true,
                 .scale = 1};
}

bool hasMonitors(::Display* d) {
  int event = 0, error = 0, major = 0, minor = 0;
  return XRRQueryExtension(d, &event, &error) &&
         XRRQueryVersion(d, &major, &minor) &&
         (major > 1 || (major == 1 && minor >= 5));
}

std::string atomName(::Display* d, ::Atom a) {
  char* text = a == None ? nullptr : XGetAtomName(d, a);
  std::string out = text ? text : "";
  if (text) XFree(text);
  return out;
}

// The active monitors in the server's order; none without RandR 1.5.
std::vector<Display> monitors(const x11::Connection& c) {
  std::vector<Display> out;
  if (!hasMonitors(c.get())) return out;
  int n = 0;
  XRRMonitorInfo* m = XRRGetMonitors(c.get(), c.root(), 1, &n);
  if (m == nullptr) return out;
  for (int i = 0; i < n; ++i) {
    out.push_back(Display{.index = i,
                          .name = atomName(c.get(), m[i].name),
                          .x = m[i].x,
                          .y = m[i].y,
                          .w = m[i].width,
                          .h = m[i].height,
                          .main = m[i].primary != 0,
                          .scale = 1});
  }
  XRRFreeMonitors(m);
  return out;
}

}  // namespace

Result<std::vector<Display>> LinuxPlatform::displays(const Context& ctx) {
  if (auto e = ctx.err()) return fail(*e);
  auto c = x11::Connection::open();
  if (!c) return fail(c.error());
  std::vector<Display> all = monitors(*c);
  if (all.empty()) return std::vector<Display>{wholeRoot(*c)};
  // A server without a primary monitor leaves the choice open: main is
  // the one where the screen's coordinates start, as a main display always
  // is on Windows, else the first.
  if (std::none_of(all.begin(), all.end(),
                   [](const Display& d) { return d.main; })) {
    auto origin = std::find_if(all.begin(), all.end(), [](const Display& d) {
      return d.x == 0 && d.y == 0;
    });
    (origin != all.end() ? *origin : all.front()).main = true;
  }
  return all;
}

Result<ScreenDims> LinuxPlatform::screenSize(const Context& ctx,
                                             std::optional<int64_t> display) {
  auto all = displays(ctx);
  if (!all) return fail(all.error());
  auto d = pickDisplay(*all, display);
  if (!d) return fail(d.error());
  return ScreenDims{d->w, d->h};
}

}  // namespace oxel::computer
