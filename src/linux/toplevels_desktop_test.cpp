// The top-level window list, the active window and activation, on the
// live test desktop, with or without a window manager.
#include <gtest/gtest.h>

#include "linux/toplevels.h"

#include <unistd.h>

#include <algorithm>
#include <memory>

#include "desktop_app.h"
#include "linux/xlib.h"

namespace oxel::computer::x11 {
namespace {

using desktoptest::eventually;

struct WindowSpec {
  int x = 100, y = 120, w = 300, h = 200;
  int64_t pid = 0;               // no _NET_WM_PID when 0
  std::string utf8Title;         // _NET_WM_NAME when not empty
  std::string latin1Title;       // WM_NAME as STRING when not empty
  bool map = true;
  bool overrideRedirect = false;
};

// A window the test makes on a connection of its own, destroyed at the end.
class TestWindow {
 public:
  TestWindow(const Connection& c, const WindowSpec& s) : c_(c) {
    XSetWindowAttributes attrs{};
    attrs.override_redirect = s.overrideRedirect;
    id_ = XCreateWindow(c.get(), c.root(), s.x, s.y, s.w, s.h, 0, CopyFromParent,
                        InputOutput, nullptr, CWOverrideRedirect, &attrs);
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = s.x;
    hints.y = s.y;
    hints.width = s.w;
    hints.height = s.h;
    XSetWMNormalHints(c.get(), id_, &hints);
    if (s.pid != 0) {
      const long pid = static_cast<long>(s.pid);
      XChangeProperty(c.get(), id_, c.atom("_NET_WM_PID"), XA_CARDINAL, 32,
                      PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    }
    setText(c.atom("_NET_WM_NAME"), c.atom("UTF8_STRING"), s.utf8Title);
    setText(XA_WM_NAME, XA_STRING, s.latin1Title);
    if (s.map) XMapWindow(c.get(), id_);
    XSync(c.get(), 0);
  }
  // Gone from the list before it ends: its id may be handed out again to
  // a window of the next test, which the manager must not take for this.
  ~TestWindow() {
    XDestroyWindow(c_.get(), id_);
    XSync(c_.get(), 0);
    EXPECT_TRUE(eventually([&] {
      auto all = topLevels(c_);
      return all && std::ranges::find(*all, id_, &TopLevel::id) == all->end();
    }));
  }
  ::Window id() const { return id_; }

 private:
  void setText(::Atom name, ::Atom type, const std::string& text) {
    if (text.empty()) return;
    XChangeProperty(c_.get(), id_, name, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()),
                    static_cast<int>(text.size()));
  }
  const Connection& c_;
  ::Window id_ = 0;
};

Connection open() {
  auto c = Connection::open();
  if (!c) {
    ADD_FAILURE() << c.error().message();
    std::abort();
  }
  return std::move(*c);
}

std::vector<TopLevel> list(const Connection& c) {
  auto r = topLevels(c);
  EXPECT_TRUE(r) << r.error().message();
  return r.value_or(std::vector<TopLevel>{});
}

// The window's place in the list, bottom to top; -1 when absent.
int indexOf(const std::vector<TopLevel>& all, ::Window w) {
  auto it = std::ranges::find(all, w, &TopLevel::id);
  return it == all.end() ? -1 : static_cast<int>(it - all.begin());
}

std::optional<TopLevel> find(const Connection& c, ::Window w) {
  std::vector<TopLevel> all = list(c);
  const int i = indexOf(all, w);
  if (i < 0) return std::nullopt;
  return all[static_cast<size_t>(i)];
}

bool viewable(const Connection& c, ::Window w) {
  XWindowAttributes a{};
  return XGetWindowAttributes(c.get(), w, &a) != 0 && a.map_state == IsViewable;
}

// openbox names itself (_NET_SUPPORTING_WM_CHECK, what desktop.sh waits
// for) before it is ready, and a window mapped meanwhile may never be
// managed. Before any test: a probe window, made again until the manager
// lists it.
class WindowManagerReady : public ::testing::Environment {
 public:
  void SetUp() override {
    // The connection stays open to the end: the ids of its windows are
    // not handed out again while the manager may still remember them.
    c_ = std::make_unique<Connection>(open());
    const Connection& c = *c_;
    if (!hasWindowManager(c)) return;
    for (int attempt = 0; attempt < 20; ++attempt) {
      ::Window id = 0;
      bool managed = false;
      {
        TestWindow probe(c, {.x = 0, .y = 0, .w = 10, .h = 10, .utf8Title = "probe"});
        id = probe.id();
        managed = eventually([&] { return find(c, id).has_value(); },
                             std::chrono::milliseconds(500));
      }
      if (managed) return;
    }
    ADD_FAILURE() << "the window manager manages no window";
  }

 private:
  std::unique_ptr<Connection> c_;
};
const auto* const kWindowManagerReady =
    ::testing::AddGlobalTestEnvironment(new WindowManagerReady);

TEST(TopLevels, ListsMappedClientWindowsWithPidTitleAndRectangle) {
  Connection mine = open();
  Connection c = open();
  const bool wm = hasWindowManager(c);
  TestWindow utf8(mine, {.x = 100, .y = 120, .pid = 4000001, .utf8Title = "测试窗口 A",
                         .latin1Title = "ignored"});
  TestWindow latin1(mine, {.x = 500, .y = 140, .w = 240, .h = 160, .pid = 4000002,
                           .latin1Title = "caf\xe9 B"});
  TestWindow noPid(mine, {.x = 800, .y = 300, .utf8Title = "no pid"});
  TestWindow unmapped(mine, {.pid = 4000003, .utf8Title = "unmapped", .map = false});
  TestWindow popup(mine, {.pid = 4000004, .utf8Title = "popup", .overrideRedirect = true});
  TestWindow helper(mine, {.x = 0, .y = 0, .w = 1, .h = 1, .pid = 4000005});

  ASSERT_TRUE(eventually([&] {
    auto all = list(c);
    return indexOf(all, utf8.id()) >= 0 && indexOf(all, latin1.id()) >= 0 &&
           indexOf(all, noPid.id()) >= 0;
  }));
  const std::vector<TopLevel> all = list(c);
  EXPECT_EQ(indexOf(all, unmapped.id()), -1);
  EXPECT_EQ(indexOf(all, popup.id()), -1);
  if (!wm) {
    EXPECT_EQ(indexOf(all, helper.id()), -1);
  }

  const struct {
    ::Window id;
    int64_t pid;
    std::string title;
    int64_t x, y, w, h;
  } want[] = {
      {utf8.id(), 4000001, "测试窗口 A", 100, 120, 300, 200},
      {latin1.id(), 4000002, "café B", 500, 140, 240, 160},
      {noPid.id(), 0, "no pid", 800, 300, 300, 200},
  };
  for (const auto& w : want) {
    const TopLevel& t = all[static_cast<size_t>(indexOf(all, w.id))];
    EXPECT_EQ(t.pid, w.pid) << w.title;
    EXPECT_EQ(t.title, w.title);
    EXPECT_EQ(t.w, w.w) << w.title;
    EXPECT_EQ(t.h, w.h) << w.title;
    if (wm) {
      // The manager puts its frame where the window asked to be; the
      // client sits inside, below the title bar: never at the frame's
      // own (0, 0)-relative offsets, never above or left of the request.
      EXPECT_GE(t.x, w.x) << w.title;
      EXPECT_LE(t.x, w.x + 40) << w.title;
      EXPECT_GE(t.y, w.y) << w.title;
      EXPECT_LE(t.y, w.y + 80) << w.title;
    } else {
      EXPECT_EQ(t.x, w.x) << w.title;
      EXPECT_EQ(t.y, w.y) << w.title;
    }
  }
}

TEST(TopLevels, ActivateRaisesAndFocusesTheWindow) {
  Connection mine = open();
  Connection c = open();
  TestWindow a(mine, {.x = 200, .y = 200, .pid = 4000011, .utf8Title = "A"});
  TestWindow b(mine, {.x = 260, .y = 260, .pid = 4000012, .utf8Title = "B"});
  ASSERT_TRUE(eventually([&] { return find(c, a.id()) && find(c, b.id()); }));

  for (const auto& [front, back] : {std::pair{&a, &b}, std::pair{&b, &a}, std::pair{&a, &b}}) {
    auto st = activate(c, front->id());
    ASSERT_TRUE(st) << st.error().message();
    EXPECT_EQ(activeWindow(c), front->id());
    EXPECT_TRUE(eventually([&] {
      auto all = list(c);
      return indexOf(all, front->id()) > indexOf(all, back->id());
    })) << "window " << front->id() << " not above " << back->id();
  }
}

TEST(TopLevels, ActivateRestoresAnIconifiedWindow) {
  Connection mine = open();
  Connection c = open();
  TestWindow a(mine, {.pid = 4000021, .utf8Title = "iconified"});
  ASSERT_TRUE(eventually([&] { return find(c, a.id()).has_value(); }));
  XIconifyWindow(mine.get(), a.id(), DefaultScreen(mine.get()));
  XSync(mine.get(), 0);
  if (hasWindowManager(c)) {
    ASSERT_TRUE(eventually([&] { return !viewable(c, a.id()); }));
    // Still the application's window: it is listed, to be found again.
    EXPECT_TRUE(find(c, a.id()));
  }
  auto st = activate(c, a.id());
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_TRUE(viewable(c, a.id()));
  EXPECT_EQ(activeWindow(c), a.id());
}

TEST(TopLevels, ActivatingAMissingWindowFailsAsNotFound) {
  Connection c = open();
  for (::Window w : {::Window(0), ::Window(0x7ffffff0)}) {
    auto st = activate(c, w);
    ASSERT_FALSE(st) << w;
    EXPECT_EQ(st.error().kind(), ErrorKind::kNotFound) << st.error().message();
  }
  // The error of the failed request is not left for the next check.
  EXPECT_TRUE(c.sync("after"));
}

}  // namespace
}  // namespace oxel::computer::x11
