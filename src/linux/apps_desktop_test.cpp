// Applications on the live test desktop: listing, activating a running one
// and starting one that is not.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <mutex>
#include <filesystem>
#include <thread>

#include "desktop_app.h"
#include "linux/apps.h"
#include "linux/linux_platform.h"
#include "linux/toplevels.h"
#include "linux/xlib.h"

namespace oxel::computer {
namespace {

using desktoptest::App;
using desktoptest::eventually;

const Context& bg() {
  static const Context ctx = Context::background();
  return ctx;
}

std::vector<AppInfo> apps(LinuxPlatform& p) {
  auto r = p.apps(bg());
  EXPECT_TRUE(r) << r.error().message();
  return r.value_or(std::vector<AppInfo>{});
}

std::optional<AppInfo> appOf(LinuxPlatform& p, int64_t pid) {
  for (AppInfo& a : apps(p)) {
    if (a.pid == pid) return a;
  }
  return std::nullopt;
}

std::vector<int64_t> pidsNamed(LinuxPlatform& p, std::string_view name) {
  std::vector<int64_t> out;
  for (const AppInfo& a : apps(p)) {
    if (a.name == name) out.push_back(a.pid);
  }
  return out;
}

// The name is longer than the 15 bytes the kernel keeps as comm.
constexpr const char* kFactory = "gtk3-widget-factory";

TEST(Apps, ListsWindowOwnersByFullNameAndMarksTheFrontmost) {
  LinuxPlatform p;
  App factory({kFactory});
  App testApp({desktoptest::testAppPath()});
  ASSERT_TRUE(eventually([&] {
    return appOf(p, factory.pid()) && appOf(p, testApp.pid());
  }));
  EXPECT_EQ(appOf(p, factory.pid())->name, kFactory);
  EXPECT_EQ(appOf(p, testApp.pid())->name, "oxel-testapp");
  EXPECT_EQ(appOf(p, factory.pid())->bundleId, "");

  const std::vector<AppInfo> all = apps(p);
  EXPECT_TRUE(std::ranges::is_sorted(all, {}, [](const AppInfo& a) {
    return std::tie(a.name, a.pid);
  }));
  EXPECT_TRUE(std::ranges::none_of(all, [](const AppInfo& a) { return a.pid == 0; }));

  for (const auto& [front, back] :
       {std::pair{&factory, &testApp}, std::pair{&testApp, &factory}}) {
    const std::string name = appOf(p, front->pid())->name;
    auto st = p.activateApp(bg(), name);
    ASSERT_TRUE(st) << st.error().message();
    const std::vector<AppInfo> now = apps(p);
    EXPECT_EQ(std::ranges::count_if(now, &AppInfo::frontmost), 1) << name;
    EXPECT_TRUE(appOf(p, front->pid())->frontmost) << name;
    EXPECT_FALSE(appOf(p, back->pid())->frontmost) << name;
  }
}

// A running application is found by its name, exactly or in another case,
// and not started a second time.
TEST(Apps, ActivatingARunningAppFocusesItInsteadOfStartingIt) {
  LinuxPlatform p;
  App factory({kFactory});
  App testApp({desktoptest::testAppPath()});
  ASSERT_TRUE(eventually([&] {
    return appOf(p, factory.pid()) && appOf(p, testApp.pid());
  }));
  for (const std::string name : {"GTK3-Widget-Factory", "oxel-testapp", kFactory}) {
    auto st = p.activateApp(bg(), name);
    ASSERT_TRUE(st) << name << ": " << st.error().message();
    const int64_t want = name == "oxel-testapp" ? testApp.pid() : factory.pid();
    EXPECT_TRUE(appOf(p, want)->frontmost) << name;
  }
  EXPECT_EQ(pidsNamed(p, kFactory), std::vector<int64_t>{factory.pid()});
}

// The processes of that name, found in /proc rather than through the
// window list the program reads.
std::vector<int64_t> processesNamed(std::string_view name) {
  std::vector<int64_t> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string dir = entry.path().filename().string();
    int64_t pid = 0;
    auto [end, ec] = std::from_chars(dir.data(), dir.data() + dir.size(), pid);
    if (ec != std::errc() || end != dir.data() + dir.size()) continue;
    if (procfs::processName(procfs::readNameSources(pid)) == name) out.push_back(pid);
  }
  return out;
}

// A stand-in window manager on a desktop without one: it announces itself
// as EWMH asks and lists only the client windows it is told to, so the
// window list misses whatever the test leaves out. Asked to activate a
// listed window, it focuses it and names it active.
class ListingManager {
 public:
  ListingManager() : c_(x11::Connection::open().value()) {
    ::Display* d = c_.get();
    check_ = XCreateSimpleWindow(d, c_.root(), -10, -10, 1, 1, 0, 0, 0);
    setWindows(check_, "_NET_SUPPORTING_WM_CHECK", {check_});
    setWindows(c_.root(), "_NET_SUPPORTING_WM_CHECK", {check_});
    list({});
    XSelectInput(d, c_.root(), SubstructureNotifyMask);
    XSync(d, 0);
    thread_ = std::thread([this] { serve(); });
  }
  ~ListingManager() {
    stop_ = true;
    thread_.join();
    ::Display* d = c_.get();
    for (const char* name : {"_NET_SUPPORTING_WM_CHECK", "_NET_CLIENT_LIST_STACKING",
                             "_NET_ACTIVE_WINDOW"}) {
      XDeleteProperty(d, c_.root(), c_.atom(name));
    }
    XDestroyWindow(d, check_);
    XSync(d, 0);
  }

  /// The windows the list names from now on.
  void list(std::vector<::Window> windows) {
    std::lock_guard lock(mu_);
    setWindows(c_.root(), "_NET_CLIENT_LIST_STACKING", windows);
    XSync(c_.get(), 0);
  }

 private:
  void setWindows(::Window on, const char* name, const std::vector<::Window>& ws) {
    std::vector<long> items(ws.begin(), ws.end());
    XChangeProperty(c_.get(), on, c_.atom(name), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(items.data()),
                    static_cast<int>(items.size()));
  }

  void serve() {
    while (!stop_) {
      std::unique_lock lock(mu_);
      XEvent ev;
      while (XCheckTypedEvent(c_.get(), ClientMessage, &ev)) {
        if (ev.xclient.message_type != c_.atom("_NET_ACTIVE_WINDOW")) continue;
        XSetInputFocus(c_.get(), ev.xclient.window, RevertToParent, CurrentTime);
        setWindows(c_.root(), "_NET_ACTIVE_WINDOW", {ev.xclient.window});
        XSync(c_.get(), 0);
      }
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  x11::Connection c_;
  ::Window check_ = 0;
  std::mutex mu_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The window list can miss a running application for a moment; activation
// must not start a second instance of it meanwhile.
TEST(Apps, AnAppTheWindowListMissesIsNotStartedAgain) {
  {
    auto c = x11::Connection::open();
    ASSERT_TRUE(c) << c.error().message();
    if (x11::hasWindowManager(*c)) GTEST_SKIP() << "needs a desktop without a window manager";
  }
  LinuxPlatform p;
  App factory({kFactory});
  ASSERT_TRUE(eventually([&] { return appOf(p, factory.pid()).has_value(); }));
  ::Window window = 0;
  {
    auto c = x11::Connection::open();
    const auto tops = x11::topLevels(*c).value();
    for (const x11::TopLevel& t : tops) {
      if (t.pid == factory.pid()) window = t.id;
    }
  }
  ASSERT_NE(window, 0u);

  ListingManager manager;
  ASSERT_FALSE(appOf(p, factory.pid())) << "the stand-in manager should hide it";
  // Still missing when the call ends: refused, nothing started.
  auto st = p.activateApp(bg(), kFactory);
  ASSERT_FALSE(st) << "activated a window the list does not have";
  EXPECT_TRUE(st.error().is(ErrorKind::kNotFound)) << st.error().message();
  // Listed while the call looks again: activated.
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    manager.list({window});
  });
  st = p.activateApp(bg(), kFactory);
  late.join();
  EXPECT_TRUE(st) << st.error().message();
  EXPECT_TRUE(appOf(p, factory.pid()).value_or(AppInfo{}).frontmost);

  // A start would have made its process by now (it forks at once).
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(processesNamed(kFactory), std::vector<int64_t>{factory.pid()});
}

TEST(Apps, ActivatingAnAppThatDoesNotRunStartsIt) {
  LinuxPlatform p;
  ASSERT_TRUE(pidsNamed(p, kFactory).empty());
  auto st = p.activateApp(bg(), kFactory);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_TRUE(eventually([&] { return pidsNamed(p, kFactory).size() == 1; }));
  for (int64_t pid : pidsNamed(p, kFactory)) ::kill(static_cast<pid_t>(pid), SIGKILL);
}

TEST(Apps, ActivatingWhatCannotBeStartedFails) {
  LinuxPlatform p;
  const struct {
    std::string name;
    bool notFound;
  } cases[] = {
      {"oxel-no-such-program", true},
      {"", true},
      // A name is a program's name: no paths, no command lines.
      {"/usr/bin/gtk3-widget-factory", false},
      {"../bin/gtk3-widget-factory", false},
      {"gtk3-widget-factory --version", true},
      {std::string("gtk3-widget-factory\0x", 21), false},
  };
  for (const auto& c : cases) {
    auto st = p.activateApp(bg(), c.name);
    ASSERT_FALSE(st) << quote(c.name);
    EXPECT_EQ(st.error().is(ErrorKind::kNotFound), c.notFound)
        << quote(c.name) << ": " << st.error().message();
    // The tool layer says how to name applications; the back end names
    // no tool.
    EXPECT_EQ(st.error().message().find("computer_"), std::string::npos)
        << st.error().message();
  }
  EXPECT_TRUE(pidsNamed(p, kFactory).empty());
}

}  // namespace
}  // namespace oxel::computer
