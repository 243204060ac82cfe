// Elements through AT-SPI on the live test desktop: the dump, the window
// list and the element actions against the project's test application,
// gtk3-widget-factory and a gtk3-demo window with many widgets.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <thread>

#include "desktop_app.h"
#include "computer/desktop_rules.h"
#include "linux/linux_platform.h"
#include "linux/toplevels.h"

namespace oxel::computer {
namespace {

using desktoptest::eventually;

const Context& bg() {
  static const Context ctx = Context::background();
  return ctx;
}

std::string tempLog() {
  char name[] = "/tmp/oxel-elements-XXXXXX";
  const int fd = mkstemp(name);
  if (fd >= 0) close(fd);
  return name;
}

bool logHas(const std::string& path, const std::string& line) {
  auto lines = desktoptest::fileLines(path);
  return std::ranges::find(lines, line) != lines.end();
}

// The first row with the role and name, or null.
const Node* row(const NodeList& rows, std::string_view role, std::string_view name) {
  for (const auto& n : rows) {
    if (n->depth > 0 && n->role == role && n->name == name) return n.get();
  }
  return nullptr;
}

// Dumps until the rows hold an element with the role and name (an
// application's tree fills in after its window shows).
NodeList dumpWith(LinuxPlatform& p, int64_t pid, std::string_view role,
                  std::string_view name, int64_t depth = 0) {
  NodeList rows;
  eventually([&] {
    auto r = p.dumpElements(bg(), pid, dumpLimits(depth));
    if (!r) return false;
    rows = std::move(*r);
    return row(rows, role, name) != nullptr;
  });
  return rows;
}

// The test application with its log, its dump ready.
class TestApp : public ::testing::Test {
 protected:
  void SetUp() override {
    rows = dumpWith(p, app.pid(), "Button", "Press me");
    ASSERT_NE(row(rows, "Button", "Press me"), nullptr) << "the test app never showed";
  }
  void TearDown() override { std::remove(log.c_str()); }

  // The element of the row with the role and name, as the tools name it.
  Result<ElementRef> ref(std::string_view role, std::string_view name) {
    const Node* n = row(rows, role, name);
    if (n == nullptr) return fail(cat("no row ", role, " ", name));
    return ElementRef{app.pid(), n->path, n->role, n->name};
  }
  Result<PressOutcome> press(std::string_view role, std::string_view name) {
    auto e = ref(role, name);
    if (!e) return fail(e.error());
    return p.pressElement(bg(), *e);
  }
  Result<WriteOutcome> set(std::string_view role, std::string_view name,
                           std::string_view value) {
    auto e = ref(role, name);
    if (!e) return fail(e.error());
    return p.setElementValue(bg(), *e, value);
  }

  const std::string log = tempLog();
  desktoptest::App app{{desktoptest::testAppPath(), "--log", log}};
  LinuxPlatform p;
  NodeList rows;
};

size_t segments(const std::string& path) {
  return static_cast<size_t>(std::ranges::count(path, '.')) + 1;
}

TEST_F(TestApp, DumpHasHeaderThenWindowAndConsistentPaths) {
  ASSERT_GE(rows.size(), 3u);
  const Node& header = *rows[0];
  EXPECT_EQ(header.depth, 0);
  EXPECT_EQ(header.path, "1");
  EXPECT_EQ(header.role, "Window");
  EXPECT_EQ(header.name, "Oxel Test");
  EXPECT_GT(header.w, 0);
  EXPECT_GT(header.h, 0);
  EXPECT_NE(header.windowId, 0) << "no X window matched";
  const Node& window = *rows[1];
  EXPECT_EQ(window.depth, 1);
  EXPECT_EQ(window.path, "1");
  EXPECT_EQ(window.role, "Window");
  EXPECT_EQ(window.name, "Oxel Test");

  // Every element row: depth = path segments, its parent's row came before
  // it, and no path repeats.
  std::set<std::string> seen = {"1"};
  for (size_t i = 2; i < rows.size(); ++i) {
    const Node& n = *rows[i];
    EXPECT_EQ(static_cast<size_t>(n.depth), segments(n.path)) << n.path;
    const std::string parent = n.path.substr(0, n.path.rfind('.'));
    EXPECT_TRUE(seen.contains(parent)) << n.path;
    EXPECT_TRUE(seen.insert(n.path).second) << "repeated " << n.path;
    EXPECT_EQ(n.windowId, 0) << n.path;
  }
}

TEST_F(TestApp, DumpDescribesTheWidgets) {
  struct Want {
    std::string_view role, name, value;
    bool enabled;
  };
  const Want wants[] = {
      {"Button", "Press me", "", true},
      {"Edit", "Name", "", true},
      {"CheckBox", "Enable feature", "", true},
      {"Slider", "Volume", "0", true},
      {"Table", "Items", "", true},
      {"DataItem", "Row 1", "", true},
      {"Button", "Disabled", "", false},
      {"MenuBar", "", "", true},
      {"Menu", "File", "", true},
  };
  for (const Want& w : wants) {
    const Node* n = row(rows, w.role, w.name);
    ASSERT_NE(n, nullptr) << w.role << " " << w.name;
    EXPECT_EQ(n->value, w.value) << w.name;
    EXPECT_EQ(n->enabled, w.enabled) << w.name;
    EXPECT_GT(n->w, 0) << w.name;
    EXPECT_GT(n->h, 0) << w.name;
  }
  // Hidden: the closed menu's items and the list rows scrolled out of view.
  EXPECT_EQ(row(rows, "MenuItem", "Say hello"), nullptr);
  EXPECT_EQ(row(rows, "DataItem", "Row 300"), nullptr);
}

TEST_F(TestApp, AppWindowsListsTheWindowAsTheDumpDoes) {
  auto wins = p.appWindows(bg(), app.pid());
  ASSERT_TRUE(wins) << wins.error().message();
  ASSERT_EQ(wins->size(), 1u);
  const WindowInfo& w = (*wins)[0];
  EXPECT_EQ(w.pid, app.pid());
  EXPECT_EQ(w.title, "Oxel Test");
  EXPECT_TRUE(w.main);
  EXPECT_EQ(w.app, "");
  const Node& header = *rows[0];
  EXPECT_EQ(std::tuple(w.x, w.y, w.w, w.h), std::tuple(header.x, header.y, header.w, header.h));
  EXPECT_EQ(w.id, header.windowId);
  // The id is the application's own X window.
  auto c = x11::Connection::open();
  ASSERT_TRUE(c) << c.error().message();
  auto tops = x11::topLevels(*c);
  ASSERT_TRUE(tops) << tops.error().message();
  const bool ours = std::ranges::any_of(*tops, [&](const x11::TopLevel& t) {
    return static_cast<int64_t>(t.id) == w.id && t.pid == app.pid();
  });
  EXPECT_TRUE(ours) << w.id;
}

TEST_F(TestApp, PressTogglesTheCheckBox) {
  ASSERT_TRUE(press("CheckBox", "Enable feature"));
  EXPECT_TRUE(eventually([&] { return logHas(log, "toggled Enable feature 1"); }));
  ASSERT_TRUE(press("CheckBox", "Enable feature"));
  EXPECT_TRUE(eventually([&] { return logHas(log, "toggled Enable feature 0"); }));
}

TEST_F(TestApp, PressSelectsAListRow) {
  auto r = press("DataItem", "Row 3");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(eventually([&] { return logHas(log, "selected Items Row 3"); }));
}

TEST_F(TestApp, PressOpensTheMenuWhoseItemThenShows) {
  ASSERT_TRUE(press("Menu", "File"));
  rows = dumpWith(p, app.pid(), "MenuItem", "Say hello");
  auto r = press("MenuItem", "Say hello");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(eventually([&] { return logHas(log, "menu Say hello"); }));
}

TEST_F(TestApp, SetValueOnTheEntryReadsBackTheText) {
  for (std::string_view text : {"hello", "你好 world", ""}) {
    auto r = set("Edit", "Name", text);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->readBack, std::string(text));
    EXPECT_TRUE(eventually([&] { return logHas(log, cat("changed Name ", text)); })) << text;
  }
  rows = dumpWith(p, app.pid(), "Edit", "Name");
  EXPECT_EQ(row(rows, "Edit", "Name")->value, "");
}

TEST_F(TestApp, SetValueOnTheSliderTakesNumbersOnly) {
  auto r = set("Slider", "Volume", "42");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->readBack, "42");
  EXPECT_TRUE(eventually([&] { return logHas(log, "value Volume 42"); }));
  rows = dumpWith(p, app.pid(), "Slider", "Volume");
  EXPECT_EQ(row(rows, "Slider", "Volume")->value, "42");

  auto bad = set("Slider", "Volume", "loud");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().is(ErrorKind::kUnsupported)) << bad.error().message();
}

TEST_F(TestApp, ARenamedElementIsRefusedThenFoundByItsNewName) {
  ASSERT_TRUE(press("Button", "Rename me"));
  ASSERT_TRUE(eventually([&] { return logHas(log, "clicked Rename me"); }));
  const Node& n = *row(rows, "Button", "Rename me");
  Result<Point> stale = Point{};
  EXPECT_TRUE(eventually([&] {
    stale = p.locateElement(bg(), {app.pid(), n.path, n.role, n.name});
    return !stale.has_value();
  }));
  ASSERT_FALSE(stale);
  EXPECT_TRUE(stale.error().is(ErrorKind::kChanged)) << stale.error().message();
  // The name compares case-insensitively, as the dump cleans it.
  auto fresh = p.locateElement(bg(), {app.pid(), n.path, "button", "RENAMED"});
  EXPECT_TRUE(fresh) << fresh.error().message();
}

TEST_F(TestApp, ConcurrentDumpsAgree) {
  std::vector<size_t> sizes(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < sizes.size(); ++i) {
    threads.emplace_back([&, i] {
      auto r = p.dumpElements(bg(), app.pid(), dumpLimits(0));
      sizes[i] = r ? r->size() : 0;
    });
  }
  for (auto& t : threads) t.join();
  for (size_t s : sizes) EXPECT_EQ(s, rows.size());
}

TEST_F(TestApp, AnEndedContextStopsTheDump) {
  const Context ctx = Context::background().withCancel();
  ctx.cancel();
  auto r = p.dumpElements(ctx, app.pid(), dumpLimits(0));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ErrorKind::kCancelled)) << r.error().message();
}

TEST(Elements, TheDumpStopsAtThreeHundredRows) {
  // The flow box demo shows several hundred children.
  desktoptest::App app({"gtk3-demo", "--run", "flowbox"});
  LinuxPlatform p;
  NodeList rows;
  ASSERT_TRUE(eventually([&] {
    auto r = p.dumpElements(bg(), app.pid(), dumpLimits(0));
    if (r) rows = std::move(*r);
    return rows.size() >= 300;
  }));
  EXPECT_EQ(rows.size(), 300u);
  EXPECT_EQ(rows[0]->depth, 0);
  EXPECT_EQ(rows[1]->depth, 1);
}

TEST(Elements, WidgetFactorySetsItsSpinButtonAndEntry) {
  desktoptest::App app({"gtk3-widget-factory"});
  LinuxPlatform p;
  NodeList rows = dumpWith(p, app.pid(), "Spinner", "");
  // Its window has no accessible name; the X window is found all the same.
  EXPECT_NE(rows.at(0)->windowId, 0);
  const Node* spin = row(rows, "Spinner", "");
  ASSERT_NE(spin, nullptr);
  EXPECT_EQ(spin->value, "50");
  auto r = p.setElementValue(bg(), {app.pid(), spin->path, spin->role, spin->name}, "70");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->readBack, "70");

  auto entry = std::ranges::find_if(rows, [](const auto& n) {
    return n->role == "Edit" && n->enabled && n->w > 0;
  });
  ASSERT_NE(entry, rows.end());
  const Node e = **entry;  // a copy: the next dump replaces the rows
  r = p.setElementValue(bg(), {app.pid(), e.path, e.role, e.name}, "oxel 你好");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->readBack, "oxel 你好");
  rows = dumpWith(p, app.pid(), "Edit", e.name);
  const bool shown = std::ranges::any_of(rows, [&](const auto& n) {
    return n->path == e.path && n->value == "oxel 你好";
  });
  EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace oxel::computer
