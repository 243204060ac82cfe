// linuxPlatform: Displays and ScreenSize. The displays are the monitors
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
  return Display{.Index = 0,
                 .X = 0,
                 .Y = 0,
                 .W = DisplayWidth(d, DefaultScreen(d)),
                 .H = DisplayHeight(d, DefaultScreen(d)),
                 .Main = true,
                 .Scale = 1};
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
    out.push_back(Display{.Index = i,
                          .Name = atomName(c.get(), m[i].name),
                          .X = m[i].x,
                          .Y = m[i].y,
                          .W = m[i].width,
                          .H = m[i].height,
                          .Main = m[i].primary != 0,
                          .Scale = 1});
  }
  XRRFreeMonitors(m);
  return out;
}

}  // namespace

Result<std::vector<Display>> linuxPlatform::Displays(const Context& ctx) {
  if (auto e = ctx.err()) return fail(*e);
  auto c = x11::Connection::open();
  if (!c) return fail(c.error());
  std::vector<Display> all = monitors(*c);
  if (all.empty()) return std::vector<Display>{wholeRoot(*c)};
  // A server without a primary monitor leaves the choice open: main is
  // the one where the screen's coordinates start, as a main display always
  // is on Windows, else the first.
  if (std::none_of(all.begin(), all.end(),
                   [](const Display& d) { return d.Main; })) {
    auto origin = std::find_if(all.begin(), all.end(), [](const Display& d) {
      return d.X == 0 && d.Y == 0;
    });
    (origin != all.end() ? *origin : all.front()).Main = true;
  }
  return all;
}

Result<ScreenDims> linuxPlatform::ScreenSize(const Context& ctx,
                                             std::optional<int64_t> display) {
  auto all = Displays(ctx);
  if (!all) return fail(all.error());
  auto d = pickDisplay(*all, display);
  if (!d) return fail(d.error());
  return ScreenDims{d->W, d->H};
}

}  // namespace oxel::computer
