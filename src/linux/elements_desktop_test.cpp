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
    if (n->Depth > 0 && n->Role == role && n->Name == name) return n.get();
  }
  return nullptr;
}

// Dumps until the rows hold an element with the role and name (an
// application's tree fills in after its window shows).
NodeList dumpWith(linuxPlatform& p, int64_t pid, std::string_view role,
                  std::string_view name, int64_t depth = 0) {
  NodeList rows;
  eventually([&] {
    auto r = p.DumpElements(bg(), pid, depth);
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

  // Acts on the row with the role and name as the tools do.
  Result<ElemActionResult> act(std::string_view role, std::string_view name,
                               std::string_view action, std::string_view value = "") {
    const Node* n = row(rows, role, name);
    if (n == nullptr) return fail(cat("no row ", role, " ", name));
    return p.ElementAction(bg(), app.pid(), n->Path, n->Role, n->Name, action, value);
  }

  const std::string log = tempLog();
  desktoptest::App app{{desktoptest::testAppPath(), "--log", log}};
  linuxPlatform p;
  NodeList rows;
};

size_t segments(const std::string& path) {
  return static_cast<size_t>(std::ranges::count(path, '.')) + 1;
}

TEST_F(TestApp, DumpHasHeaderThenWindowAndConsistentPaths) {
  ASSERT_GE(rows.size(), 3u);
  const Node& header = *rows[0];
  EXPECT_EQ(header.Depth, 0);
  EXPECT_EQ(header.Path, "1");
  EXPECT_EQ(header.Role, "Window");
  EXPECT_EQ(header.Name, "Oxel Test");
  EXPECT_GT(header.W, 0);
  EXPECT_GT(header.H, 0);
  EXPECT_NE(header.WindowID, 0) << "no X window matched";
  const Node& window = *rows[1];
  EXPECT_EQ(window.Depth, 1);
  EXPECT_EQ(window.Path, "1");
  EXPECT_EQ(window.Role, "Window");
  EXPECT_EQ(window.Name, "Oxel Test");

  // Every element row: depth = path segments, its parent's row came before
  // it, and no path repeats.
  std::set<std::string> seen = {"1"};
  for (size_t i = 2; i < rows.size(); ++i) {
    const Node& n = *rows[i];
    EXPECT_EQ(static_cast<size_t>(n.Depth), segments(n.Path)) << n.Path;
    const std::string parent = n.Path.substr(0, n.Path.rfind('.'));
    EXPECT_TRUE(seen.contains(parent)) << n.Path;
    EXPECT_TRUE(seen.insert(n.Path).second) << "repeated " << n.Path;
    EXPECT_EQ(n.WindowID, 0) << n.Path;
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
    EXPECT_EQ(n->Value, w.value) << w.name;
    EXPECT_EQ(n->Enabled, w.enabled) << w.name;
    EXPECT_GT(n->W, 0) << w.name;
    EXPECT_GT(n->H, 0) << w.name;
  }
  // Hidden: the closed menu's items and the list rows scrolled out of view.
  EXPECT_EQ(row(rows, "MenuItem", "Say hello"), nullptr);
  EXPECT_EQ(row(rows, "DataItem", "Row 300"), nullptr);
}

TEST_F(TestApp, DepthOneGivesHeaderAndWindowOnly) {
  auto r = p.DumpElements(bg(), app.pid(), 1);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0]->Depth, 0);
  EXPECT_EQ((*r)[1]->Depth, 1);
  EXPECT_EQ((*r)[0]->Path, (*r)[1]->Path);
}

TEST_F(TestApp, AppWindowsListsTheWindowAsTheDumpDoes) {
  auto wins = p.AppWindows(bg(), app.pid());
  ASSERT_TRUE(wins) << wins.error().message();
  ASSERT_EQ(wins->size(), 1u);
  const WinInfo& w = (*wins)[0];
  EXPECT_EQ(w.PID, app.pid());
  EXPECT_EQ(w.Title, "Oxel Test");
  EXPECT_TRUE(w.Main);
  EXPECT_EQ(w.App, "");
  const Node& header = *rows[0];
  EXPECT_EQ(std::tuple(w.X, w.Y, w.W, w.H), std::tuple(header.X, header.Y, header.W, header.H));
  EXPECT_EQ(w.ID, header.WindowID);
  // The id is the application's own X window.
  auto c = x11::Connection::open();
  ASSERT_TRUE(c) << c.error().message();
  auto tops = x11::topLevels(*c);
  ASSERT_TRUE(tops) << tops.error().message();
  const bool ours = std::ranges::any_of(*tops, [&](const x11::TopLevel& t) {
    return static_cast<int64_t>(t.id) == w.ID && t.pid == app.pid();
  });
  EXPECT_TRUE(ours) << w.ID;
}

TEST_F(TestApp, PressClicksTheButton) {
  auto r = act("Button", "Press me", "press");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, ElemActionResult{.Text = "pressed"});
  EXPECT_TRUE(eventually([&] { return logHas(log, "clicked Press me"); }));
}

TEST_F(TestApp, PressTogglesTheCheckBox) {
  ASSERT_TRUE(act("CheckBox", "Enable feature", "press"));
  EXPECT_TRUE(eventually([&] { return logHas(log, "toggled Enable feature 1"); }));
  ASSERT_TRUE(act("CheckBox", "Enable feature", "press"));
  EXPECT_TRUE(eventually([&] { return logHas(log, "toggled Enable feature 0"); }));
}

TEST_F(TestApp, PressSelectsAListRow) {
  auto r = act("DataItem", "Row 3", "press");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(eventually([&] { return logHas(log, "selected Items Row 3"); }));
}

TEST_F(TestApp, PressOpensTheMenuWhoseItemThenShows) {
  ASSERT_TRUE(act("Menu", "File", "press"));
  rows = dumpWith(p, app.pid(), "MenuItem", "Say hello");
  auto r = act("MenuItem", "Say hello", "press");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(eventually([&] { return logHas(log, "menu Say hello"); }));
}

TEST_F(TestApp, SetValueOnTheEntryReadsBackTheText) {
  for (std::string_view text : {"hello", "你好 world", ""}) {
    auto r = act("Edit", "Name", "set_value", text);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->Text, cat("set:", text));
    EXPECT_TRUE(eventually([&] { return logHas(log, cat("changed Name ", text)); })) << text;
  }
  rows = dumpWith(p, app.pid(), "Edit", "Name");
  EXPECT_EQ(row(rows, "Edit", "Name")->Value, "");
}

TEST_F(TestApp, SetValueOnTheSliderTakesNumbersOnly) {
  auto r = act("Slider", "Volume", "set_value", "42");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->Text, "set:42");
  EXPECT_TRUE(eventually([&] { return logHas(log, "value Volume 42"); }));
  rows = dumpWith(p, app.pid(), "Slider", "Volume");
  EXPECT_EQ(row(rows, "Slider", "Volume")->Value, "42");

  auto bad = act("Slider", "Volume", "set_value", "loud");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().is(ErrorKind::kUnsupported)) << bad.error().message();
}

TEST_F(TestApp, SetValueOnWhatTakesNoValueIsUnsupported) {
  // The button, and the label of the last event (whatever it shows now).
  auto label = std::ranges::find_if(rows, [](const auto& n) { return n->Role == "Text"; });
  ASSERT_NE(label, rows.end());
  for (const Node* n : {row(rows, "Button", "Press me"), label->get()}) {
    auto r = p.ElementAction(bg(), app.pid(), n->Path, n->Role, "", "set_value", "x");
    ASSERT_FALSE(r) << n->Path;
    EXPECT_TRUE(r.error().is(ErrorKind::kUnsupported)) << r.error().message();
  }
}

TEST_F(TestApp, LocateGivesTheCentreInsideTheElement) {
  const Node& n = *row(rows, "Button", "Press me");
  auto r = act("Button", "Press me", "locate");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(r->HasPos);
  EXPECT_GE(r->X, n.X);
  EXPECT_LT(r->X, n.X + n.W);
  EXPECT_GE(r->Y, n.Y);
  EXPECT_LT(r->Y, n.Y + n.H);
  // The window's header row locates the window itself.
  const Node& h = *rows[0];
  auto w = p.ElementAction(bg(), app.pid(), h.Path, h.Role, h.Name, "locate", "");
  ASSERT_TRUE(w) << w.error().message();
  EXPECT_GT(w->X, h.X);
  EXPECT_LT(w->X, h.X + h.W);
}

TEST_F(TestApp, ARenamedElementIsRefusedThenFoundByItsNewName) {
  ASSERT_TRUE(act("Button", "Rename me", "press"));
  ASSERT_TRUE(eventually([&] { return logHas(log, "clicked Rename me"); }));
  const Node& n = *row(rows, "Button", "Rename me");
  Result<ElemActionResult> stale = ElemActionResult{};
  EXPECT_TRUE(eventually([&] {
    stale = p.ElementAction(bg(), app.pid(), n.Path, n.Role, n.Name, "locate", "");
    return !stale.has_value();
  }));
  ASSERT_FALSE(stale);
  EXPECT_TRUE(stale.error().is(ErrorKind::kChanged)) << stale.error().message();
  // The name compares case-insensitively, as the dump cleans it.
  auto fresh = p.ElementAction(bg(), app.pid(), n.Path, "button", "RENAMED", "locate", "");
  EXPECT_TRUE(fresh) << fresh.error().message();
}

TEST_F(TestApp, PathsAndRolesThatNoLongerMatchAreRefused) {
  const Node& n = *row(rows, "Button", "Press me");
  struct Case {
    std::string path, role;
  };
  const Case cases[] = {
      {n.Path + ".99", "Button"},  // no such child
      {"1.999", "Button"},
      {"2", "Window"},  // no second window
      {"0", "Window"},
      {"1.x", "Button"},
      {"", "Button"},
      {n.Path, "Edit"},  // the element is there but is another kind
  };
  for (const Case& c : cases) {
    auto r = p.ElementAction(bg(), app.pid(), c.path, c.role, "", "locate", "");
    ASSERT_FALSE(r) << c.path;
    EXPECT_TRUE(r.error().is(ErrorKind::kChanged)) << c.path << ": " << r.error().message();
  }
}

TEST_F(TestApp, AnUnknownActionIsNamedInTheError) {
  auto r = act("Button", "Press me", "explode");
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().is(ErrorKind::kChanged));
  EXPECT_NE(r.error().message().find("explode"), std::string::npos);
}

TEST_F(TestApp, ConcurrentDumpsAgree) {
  std::vector<size_t> sizes(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < sizes.size(); ++i) {
    threads.emplace_back([&, i] {
      auto r = p.DumpElements(bg(), app.pid(), 0);
      sizes[i] = r ? r->size() : 0;
    });
  }
  for (auto& t : threads) t.join();
  for (size_t s : sizes) EXPECT_EQ(s, rows.size());
}

TEST_F(TestApp, AnEndedContextStopsTheDump) {
  const Context ctx = Context::background().withCancel();
  ctx.cancel();
  auto r = p.DumpElements(ctx, app.pid(), 0);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ErrorKind::kCancelled)) << r.error().message();
}

TEST(Elements, AProcessWithoutWindowsHasNone) {
  linuxPlatform p;
  const int64_t pid = getpid();  // this test program shows no window
  auto dump = p.DumpElements(bg(), pid, 0);
  ASSERT_FALSE(dump);
  EXPECT_EQ(dump.error().message(), cat("进程 ", pid, " 无可读窗口"));
  auto act = p.ElementAction(bg(), pid, "1", "Window", "", "press", "");
  ASSERT_FALSE(act);
  EXPECT_TRUE(act.error().is(ErrorKind::kNotFound)) << act.error().message();
  auto wins = p.AppWindows(bg(), pid);
  ASSERT_TRUE(wins) << wins.error().message();
  EXPECT_TRUE(wins->empty());
}

TEST(Elements, TheDumpStopsAtThreeHundredRows) {
  // The flow box demo shows several hundred children.
  desktoptest::App app({"gtk3-demo", "--run", "flowbox"});
  linuxPlatform p;
  NodeList rows;
  ASSERT_TRUE(eventually([&] {
    auto r = p.DumpElements(bg(), app.pid(), 0);
    if (r) rows = std::move(*r);
    return rows.size() >= 300;
  }));
  EXPECT_EQ(rows.size(), 300u);
  EXPECT_EQ(rows[0]->Depth, 0);
  EXPECT_EQ(rows[1]->Depth, 1);
}

TEST(Elements, WidgetFactorySetsItsSpinButtonAndEntry) {
  desktoptest::App app({"gtk3-widget-factory"});
  linuxPlatform p;
  NodeList rows = dumpWith(p, app.pid(), "Spinner", "");
  // Its window has no accessible name; the X window is found all the same.
  EXPECT_NE(rows.at(0)->WindowID, 0);
  const Node* spin = row(rows, "Spinner", "");
  ASSERT_NE(spin, nullptr);
  EXPECT_EQ(spin->Value, "50");
  auto r = p.ElementAction(bg(), app.pid(), spin->Path, spin->Role, spin->Name,
                           "set_value", "70");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->Text, "set:70");

  auto entry = std::ranges::find_if(rows, [](const auto& n) {
    return n->Role == "Edit" && n->Enabled && n->W > 0;
  });
  ASSERT_NE(entry, rows.end());
  const Node e = **entry;  // a copy: the next dump replaces the rows
  r = p.ElementAction(bg(), app.pid(), e.Path, e.Role, e.Name, "set_value", "oxel 你好");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->Text, "set:oxel 你好");
  rows = dumpWith(p, app.pid(), "Edit", e.Name);
  const bool shown = std::ranges::any_of(rows, [&](const auto& n) {
    return n->Path == e.Path && n->Value == "oxel 你好";
  });
  EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace oxel::computer
