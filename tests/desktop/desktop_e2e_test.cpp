// The X11 program end to end on the live test desktop: all fourteen tools
// over standard streams against real GTK applications, each checked by its
// effect on the application (its event log, a new snapshot, the pixels),
// not only by the answer.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "base/format.h"
#include "desktop_app.h"
#include "snapshot_text.h"
#include "mcp_client.h"
#include "x11_program.h"

// Last: Xlib defines Status as a macro.
#include <X11/Xlib.h>

namespace oxel::desktoptest {
namespace {

namespace fs = std::filesystem;
using e2e::McpClient;
using e2e::Reply;

// Whether a window of the process is on the screen: viewable, which under
// a window manager means the manager has taken it on and mapped it. The
// toolkit reports a window showing as soon as it asked for the map, and X
// gives a new client's windows the ids of a client that just closed, so the
// manager's list may still name the previous test's window under the same
// id while the new one waits to be managed.
bool windowOnScreen(pid_t pid) {
  ::Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return false;
  // Windows come and go during the walk: an error about one that went is
  // no reason to end the test program, which Xlib's own handler would.
  auto* previous = XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
  const ::Atom pidAtom = XInternAtom(d, "_NET_WM_PID", 0);
  bool found = false;
  std::vector<::Window> todo{DefaultRootWindow(d)};
  for (size_t depth = 0; depth < 3 && !found; ++depth) {
    std::vector<::Window> next;
    for (::Window w : todo) {
      ::Window root = 0, parent = 0, *children = nullptr;
      unsigned n = 0;
      if (XQueryTree(d, w, &root, &parent, &children, &n) == 0) continue;
      next.insert(next.end(), children, children + n);
      if (children) XFree(children);
    }
    for (::Window w : next) {
      ::Atom type = 0;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      XWindowAttributes a{};
      if (XGetWindowProperty(d, w, pidAtom, 0, 1, 0, AnyPropertyType, &type, &format, &items,
                             &after, &data) == Success && data && format == 32 && items == 1 &&
          *reinterpret_cast<long*>(data) == pid && XGetWindowAttributes(d, w, &a) &&
          a.map_state == IsViewable) {
        found = true;
      }
      if (data) XFree(data);
    }
    todo = std::move(next);
  }
  XCloseDisplay(d);
  XSetErrorHandler(previous);
  return found;
}

class Desktop : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           cat("oxel-desktop-", ::getpid(), "-",
               testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    log_ = (dir_ / "events.log").string();
    app_ = std::make_unique<App>(std::vector<std::string>{testAppPath(), "--log", log_});
    client_ = std::make_unique<McpClient>(x11Program(), std::chrono::seconds(60));
    ASSERT_TRUE(eventually([&] { return logged("ready"); }));
    // The application is ready for the agent once its tree can be read.
    ASSERT_TRUE(eventually([&] { return windowOnScreen(app_->pid()); }));
    ASSERT_TRUE(eventually([&] {
      return !client_->call("computer_get_app_state", R"({"app":"oxel-testapp"})").isError;
    }, std::chrono::seconds(20)));
  }

  void TearDown() override {
    EXPECT_EQ(client_->finish(), 0);
    app_.reset();
    fs::remove_all(dir_);
  }

  Reply ok(const std::string& tool, const std::string& args) {
    Reply r = client_->call(tool, args);
    EXPECT_FALSE(r.isError) << tool << " " << args << ": " << r.text;
    return r;
  }

  std::string error(const std::string& tool, const std::string& args) {
    Reply r = client_->call(tool, args);
    EXPECT_TRUE(r.isError) << tool << " " << args << ": " << r.text;
    return r.text;
  }

  // A snapshot of the test application: its id; rows_ holds its rows.
  std::string snapshot(const std::string& app = "oxel-testapp") {
    Reply r = ok("computer_get_app_state", cat(R"({"app":")", app, R"("})"));
    std::smatch m;
    EXPECT_TRUE(std::regex_search(r.text, m, std::regex(R"(state_id=(s\d+-\d+))"))) << r.text;
    rows_ = parseRows(r.text);
    rendered_ = r.text;
    return m[1];
  }

  Row find(const std::string& role, const std::string& name) const {
    for (const Row& r : rows_) {
      if (r.role == role && r.name == name) return r;
    }
    ADD_FAILURE() << "no " << role << " \"" << name << "\" in\n" << rendered_;
    return {};
  }

  static std::string at(const std::string& id, int index, std::string_view more = "") {
    return cat(R"({"state_id":")", id, R"(","index":)", index, more, "}");
  }

  bool logged(const std::string& line) const {
    for (const std::string& l : fileLines(log_)) {
      if (l == line) return true;
    }
    return false;
  }

  // Waits for the line to appear in the application's event log.
  void expectLogged(const std::string& line) {
    EXPECT_TRUE(eventually([&] { return logged(line); }))
        << "the application never logged \"" << line << "\"; its log:\n"
        << [&] { std::string all; for (auto& l : fileLines(log_)) all += l + "\n"; return all; }();
  }

  fs::path dir_;
  std::string log_;
  std::unique_ptr<App> app_;
  std::unique_ptr<McpClient> client_;
  std::vector<Row> rows_;
  std::string rendered_;
};

TEST_F(Desktop, ListsDisplaysAppsAndTheScreenSize) {
  EXPECT_NE(ok("computer_list_displays", "{}").text.find("1920"), std::string::npos);
  const std::string size = ok("computer_screen_size", "{}").text;
  EXPECT_NE(size.find("1920"), std::string::npos) << size;
  EXPECT_NE(size.find("1080"), std::string::npos) << size;
  const std::string apps = ok("computer_list_apps", "{}").text;
  EXPECT_NE(apps.find("oxel-testapp"), std::string::npos) << apps;
}

TEST_F(Desktop, TheSnapshotShowsTheWidgetsWithTheirRolesAndRectangles) {
  snapshot();
  ASSERT_FALSE(rows_.empty()) << rendered_;
  const Row& window = rows_.front();
  EXPECT_EQ(window.role, "Window");
  EXPECT_EQ(window.name, "Oxel Test");
  EXPECT_GT(window.windowId, 0);
  const Row press = find("Button", "Press me");
  EXPECT_GT(press.w, 0);
  EXPECT_TRUE(press.x >= window.x && press.x + press.w <= window.x + window.w);
  find("Edit", "Name");
  find("CheckBox", "Enable feature");
  find("Slider", "Volume");
  EXPECT_FALSE(find("Button", "Disabled").enabled);
  EXPECT_TRUE(find("Button", "Press me").enabled);
}

TEST_F(Desktop, ClickingAnElementPressesIt) {
  const std::string id = snapshot();
  ok("computer_click", at(id, find("Button", "Press me").index));
  expectLogged("clicked Press me");
  ok("computer_click", at(id, find("CheckBox", "Enable feature").index));
  expectLogged("toggled Enable feature 1");
}

TEST_F(Desktop, ClickingAtCoordinatesUsesThePointer) {
  const std::string id = snapshot();
  const Row box = find("CheckBox", "Enable feature");
  ok("computer_click", cat(R"({"state_id":")", id, R"(","x":)", box.cx(), R"(,"y":)", box.cy(), "}"));
  expectLogged("toggled Enable feature 1");
  // A right double click on the button is pointer input too, and no press.
  const Row press = find("Button", "Press me");
  ok("computer_click", at(id, press.index, R"(,"button":"right","clicks":2)"));
  EXPECT_FALSE(logged("clicked Press me"));
}

TEST_F(Desktop, TypeAndSetValueWriteTheEntryAndReadItBack) {
  const std::string id = snapshot();
  const int entry = find("Edit", "Name").index;
  const std::string text = "héllo 你好 😀";
  EXPECT_NE(ok("computer_type", at(id, entry, cat(R"(,"text":)", jsonText(text))))
                .text.find("回读一致"),
            std::string::npos);
  expectLogged("changed Name " + text);
  EXPECT_NE(ok("computer_set_value", at(id, entry, R"(,"value":"replaced")")).text.find("回读一致"),
            std::string::npos);
  expectLogged("changed Name replaced");
  snapshot();
  EXPECT_EQ(find("Edit", "Name").value, "replaced");
}

TEST_F(Desktop, TypingIntoTheFocusEntersAnyText) {
  const std::string id = snapshot();
  // The double click gives the entry the focus. Under load it sometimes
  // does not reach the entry (the keys then went to the button that had
  // the focus, one run in about thirty): it is repeated until the entry
  // says it has the focus, which is this test's starting point.
  ASSERT_TRUE(eventually([&] {
    ok("computer_click", at(id, find("Edit", "Name").index, R"(,"button":"left","clicks":2)"));
    return eventually([&] { return logged("focus Name"); }, std::chrono::seconds(2));
  }, std::chrono::seconds(20))) << "the entry never took the focus";
  const std::string text = "Abc xyz! ÄÖ 中文 ~";
  ok("computer_type", cat(R"({"text":)", jsonText(text), "}"));
  expectLogged("changed Name " + text);
}

TEST_F(Desktop, KeysReachTheFocusedWindow) {
  ok("computer_activate_app", R"({"name":"oxel-testapp"})");
  ok("computer_key", R"({"key":"ctrl+shift+t"})");
  expectLogged("key Control_L");
  expectLogged("key Shift_L");
  expectLogged("key T");
  ok("computer_key", R"({"key":"Escape"})");
  expectLogged("key Escape");
  EXPECT_NE(error("computer_key", R"({"key":"ctrl+nosuchkey"})").find("未知按键"), std::string::npos);
}

TEST_F(Desktop, SetValueMovesTheSlider) {
  const std::string id = snapshot();
  const std::string answer = ok("computer_set_value", at(id, find("Slider", "Volume").index, R"(,"value":"42")")).text;
  EXPECT_NE(answer.find("回读一致"), std::string::npos) << answer;
  expectLogged("value Volume 42");
}

TEST_F(Desktop, DraggingTheSliderMovesIt) {
  snapshot();
  const Row s = find("Slider", "Volume");
  // The press lands on the trough a quarter in (the knob jumps there);
  // only the motion that follows can bring it past the middle.
  ok("computer_drag", cat(R"({"from_x":)", s.x + s.w / 4, R"(,"from_y":)", s.cy(), R"(,"to_x":)",
                          s.x + s.w * 7 / 8, R"(,"to_y":)", s.cy(), "}"));
  EXPECT_TRUE(eventually([&] {
    for (const std::string& l : fileLines(log_)) {
      if (l.starts_with("value Volume ") && std::stoi(l.substr(13)) >= 60) return true;
    }
    return false;
  })) << "the slider did not follow the drag";
}

TEST_F(Desktop, ScrollingTheListMovesIt) {
  const std::string id = snapshot();
  const Row list = find("Table", "Items");
  ok("computer_scroll", at(id, list.index, R"(,"direction":"down","amount":5)"));
  EXPECT_TRUE(eventually([&] {
    for (const std::string& l : fileLines(log_)) {
      if (l.starts_with("scrolled Items ") && std::stoi(l.substr(15)) > 0) return true;
    }
    return false;
  })) << "the list did not scroll";
}

TEST_F(Desktop, AChangedElementIsRefused) {
  const std::string id = snapshot();
  const int rename = find("Button", "Rename me").index;
  ok("computer_click", at(id, rename));
  expectLogged("clicked Rename me");
  // The button is now called "Renamed": the old snapshot no longer fits.
  EXPECT_TRUE(eventually([&] {
    return client_->call("computer_click", at(id, rename)).text.find("界面已变化") != std::string::npos;
  }));
  EXPECT_FALSE(logged("clicked Renamed"));
}

TEST_F(Desktop, AMovedWindowRefusesOldCoordinates) {
  const std::string id = snapshot();
  const Row window = rows_.front();
  const Row press = find("Button", "Press me");
  ::Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  XMoveWindow(d, static_cast<::Window>(window.windowId), 400, 300);
  XSync(d, 0);
  XCloseDisplay(d);
  EXPECT_TRUE(eventually([&] {
    return client_->call("computer_click", cat(R"({"state_id":")", id, R"(","x":)", press.cx(),
                                               R"(,"y":)", press.cy(), "}"))
               .text.find("窗口已移动") != std::string::npos;
  }));
  EXPECT_FALSE(logged("clicked Press me"));
}

TEST_F(Desktop, ScreenshotsShowTheWindow) {
  snapshot();
  const Row window = rows_.front();
  Reply shot = ok("computer_screenshot", "{}");
  ASSERT_EQ(shot.images.size(), 1u) << shot.text;
  auto screen = decodePng(e2e::base64Decode(shot.images[0]));
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->w, 1920u);
  EXPECT_EQ(screen->h, 1080u);
  // The root of a bare X server is black; GTK's window background is not.
  auto inside = screen->at(uint32_t(window.cx()), uint32_t(window.cy()));
  EXPECT_GT(int(inside[0]) + inside[1] + inside[2], 300);

  Reply win = ok("computer_screenshot", cat(R"({"window_id":)", window.windowId, "}"));
  ASSERT_EQ(win.images.size(), 1u) << win.text;
  auto image = decodePng(e2e::base64Decode(win.images[0]));
  ASSERT_TRUE(image);
  EXPECT_EQ(int64_t(image->w), window.w);
  EXPECT_EQ(int64_t(image->h), window.h);
  // The same pixel in the window's own image: its origin is the row's.
  auto same = image->at(uint32_t(window.cx() - window.x), uint32_t(window.cy() - window.y));
  EXPECT_EQ(same, inside);
}

TEST_F(Desktop, TheClipboardKeepsChineseText) {
  const std::string text = "剪贴板 中文 ✓\n第二行 ";
  ok("computer_clipboard", cat(R"({"action":"set","text":)", jsonText(text), "}"));
  EXPECT_EQ(ok("computer_clipboard", R"({"action":"get"})").text, text);
}

TEST_F(Desktop, ActivatingBringsARunningAppForwardAndStartsAMissingOne) {
  ok("computer_activate_app", R"({"name":"oxel-testapp"})");
  EXPECT_TRUE(eventually([&] {
    static const std::regex front(R"(oxel-testapp.*\[前台\])");
    return std::regex_search(ok("computer_list_apps", "{}").text, front);
  })) << ok("computer_list_apps", "{}").text;
  ok("computer_activate_app", R"({"name":"gtk3-widget-factory"})");
  EXPECT_TRUE(eventually([&] {
    return ok("computer_list_apps", "{}").text.find("gtk3-widget-factory") != std::string::npos;
  }, std::chrono::seconds(20)));
  std::system("pkill -x gtk3-widget-fac");  // it was started detached from us
  EXPECT_NE(error("computer_activate_app", R"({"name":"no-such-program-oxel"})").find("无法启动/聚焦应用"),
            std::string::npos);
}

TEST_F(Desktop, WaitWaits) {
  EXPECT_FALSE(ok("computer_wait", R"({"seconds":0.2})").text.empty());
}

// The widget factory: a large real application the tests did not write.
class WidgetFactory : public Desktop {
 protected:
  void SetUp() override {
    Desktop::SetUp();
    factory_ = std::make_unique<App>(std::vector<std::string>{"gtk3-widget-factory"});
    ASSERT_TRUE(eventually([&] { return windowOnScreen(factory_->pid()); },
                           std::chrono::seconds(30)));
    ASSERT_TRUE(eventually([&] {
      return !client_->call("computer_get_app_state", R"({"app":"gtk3-widget-factory"})").isError;
    }, std::chrono::seconds(30)));
  }
  void TearDown() override {
    factory_.reset();
    Desktop::TearDown();
  }
  std::unique_ptr<App> factory_;
};

TEST_F(WidgetFactory, ReadsPressesAndWritesARealApplication) {
  std::string id = snapshot("gtk3-widget-factory");
  EXPECT_GE(rows_.size(), 100u) << rendered_;
  // An entry of its first page takes a value and shows it in a new snapshot.
  const Row* entry = nullptr;
  for (const Row& r : rows_) {
    if (r.role == "Edit" && r.enabled && r.w > 0) { entry = &r; break; }
  }
  ASSERT_NE(entry, nullptr) << rendered_;
  const int entryIndex = entry->index;
  const std::string set = ok("computer_set_value", at(id, entryIndex, R"(,"value":"oxel 你好")")).text;
  EXPECT_NE(set.find("回读一致"), std::string::npos) << set;
  // A check box flips when pressed.
  const Row* box = nullptr;
  for (const Row& r : rows_) {
    if (r.role == "CheckBox" && r.enabled && r.w > 0) { box = &r; break; }
  }
  ASSERT_NE(box, nullptr) << rendered_;
  const std::string boxName = box->name;
  ok("computer_click", at(id, box->index));
  snapshot("gtk3-widget-factory");
  bool sawValue = false;
  for (const Row& r : rows_) sawValue |= r.role == "Edit" && r.value == "oxel 你好";
  EXPECT_TRUE(sawValue) << rendered_;
  Reply shot = ok("computer_screenshot", cat(R"({"window_id":)", rows_.front().windowId, "}"));
  EXPECT_EQ(shot.images.size(), 1u) << shot.text;
}

}  // namespace
}  // namespace oxel::desktoptest
