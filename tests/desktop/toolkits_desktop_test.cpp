// The X11 program end to end against applications of other toolkits than
// the test application's: Debian's GTK 4 widget factory, a GTK 3 editor
// (mousepad), and an X application without an element tree (xterm). Each
// is checked by its effect in the application's next snapshot.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "base/format.h"
#include "desktop_app.h"
#include "snapshot_text.h"
#include "mcp_client.h"
#include "x11_program.h"

namespace oxel::desktoptest {
namespace {

using e2e::McpClient;
using e2e::Reply;

// A third-party application under the program: started for the test, its
// snapshots parsed.
class Toolkit : public testing::Test {
 protected:
  void start(std::vector<std::string> argv, const std::string& app) {
    app_ = std::make_unique<App>(std::move(argv));
    appName_ = app;
    client_ = std::make_unique<McpClient>(x11Program(), std::chrono::seconds(60));
  }

  void TearDown() override {
    if (client_) {
      EXPECT_EQ(client_->finish(), 0);
    }
    app_.reset();
  }

  Reply call(const std::string& tool, const std::string& args) {
    return client_->call(tool, args);
  }

  Reply ok(const std::string& tool, const std::string& args) {
    Reply r = call(tool, args);
    EXPECT_FALSE(r.isError) << tool << " " << args << ": " << r.text;
    return r;
  }

  // A snapshot: its id; rows_ holds its rows.
  std::string snapshot() {
    Reply r = ok("computer_get_app_state", cat(R"({"app":)", jsonText(appName_), "}"));
    std::smatch m;
    EXPECT_TRUE(std::regex_search(r.text, m, std::regex(R"(state_id=(s\d+-\d+))"))) << r.text;
    rows_ = parseRows(r.text);
    rendered_ = r.text;
    return m[1];
  }

  // Snapshots until `check` holds on the rows (the application registers
  // and lays out asynchronously); false when it never does.
  bool snapshotUntil(const std::function<bool()>& check,
                     std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return eventually([&] {
      Reply r = call("computer_get_app_state", cat(R"({"app":)", jsonText(appName_), "}"));
      if (r.isError) return false;
      rows_ = parseRows(r.text);
      rendered_ = r.text;
      return check();
    }, limit);
  }

  const Row* findRow(const std::function<bool(const Row&)>& match) const {
    for (const Row& r : rows_) {
      if (match(r)) return &r;
    }
    return nullptr;
  }

  const Row* byIndex(int index) const {
    return findRow([&](const Row& r) { return r.index == index; });
  }

  static std::string at(const std::string& id, int index, std::string_view more = "") {
    return cat(R"({"state_id":")", id, R"(","index":)", index, more, "}");
  }

  std::unique_ptr<App> app_;
  std::string appName_;
  std::unique_ptr<McpClient> client_;
  std::vector<Row> rows_;
  std::string rendered_;
};

// GTK 4 (Debian's 4.8) reports SHOWING on its windows only and measures
// rectangles from its own window; its widgets must still be rows with
// screen rectangles that actions and coordinate clicks hit. The cairo
// renderer: GL on a headless server keeps the toolkit too busy drawing
// to register on the accessibility bus.
class Gtk4 : public Toolkit {
 protected:
  void SetUp() override {
    start({"env", "GSK_RENDERER=cairo", "gtk4-widget-factory"}, "gtk4-widget-factory");
    ASSERT_TRUE(snapshotUntil([&] { return !uncheckedBoxes().empty(); }))
        << "no unchecked check boxes in\n" << rendered_;
  }

  // The enabled, unchecked check boxes, in snapshot order.
  std::vector<Row> uncheckedBoxes() const {
    std::vector<Row> out;
    for (const Row& r : rows_) {
      if (r.role == "CheckBox" && r.name == "checkbutton" && r.enabled && r.has("未勾选")) {
        out.push_back(r);
      }
    }
    return out;
  }

  // Whether the next snapshot shows the row at `index` checked.
  bool becomesChecked(int index) {
    return snapshotUntil([&] {
      const Row* r = byIndex(index);
      return r != nullptr && r->role == "CheckBox" && r->has("已勾选");
    }, std::chrono::seconds(5));
  }
};

TEST_F(Gtk4, ControlsAreRowsWithScreenRectanglesInsideTheirWindow) {
  ASSERT_FALSE(rows_.empty());
  const Row& window = rows_.front();
  EXPECT_EQ(window.role, "Window");
  EXPECT_GT(window.windowId, 0);
  int buttons = 0, edits = 0, boxes = 0;
  for (const Row& r : rows_) {
    if (r.depth < 2 || r.w <= 0) continue;
    buttons += r.role == "Button";
    edits += r.role == "Edit";
    boxes += r.role == "CheckBox";
    // Screen rectangles: inside the window's, not at its own 0,0.
    EXPECT_TRUE(r.x >= window.x && r.y >= window.y && r.x + r.w <= window.x + window.w &&
                r.y + r.h <= window.y + window.h)
        << "[" << r.index << "] outside the window in\n" << rendered_;
  }
  EXPECT_GE(buttons, 5) << rendered_;
  EXPECT_GE(edits, 3) << rendered_;
  EXPECT_GE(boxes, 6) << rendered_;
}

// The factory's six check boxes: on, off and inconsistent, each enabled
// and disabled. The inconsistent ones are neither checked nor unchecked.
TEST_F(Gtk4, CheckBoxesShowOnOffAndMixed) {
  int on = 0, off = 0, mixed = 0;
  for (const Row& r : rows_) {
    if (r.role != "CheckBox" || r.name != "checkbutton") continue;
    on += r.has("已勾选");
    off += r.has("未勾选");
    mixed += r.has("部分勾选");
  }
  EXPECT_EQ(on, 2) << rendered_;
  EXPECT_EQ(off, 2) << rendered_;
  EXPECT_EQ(mixed, 2) << rendered_;
}

TEST_F(Gtk4, ACheckBoxClickedByIndexShowsCheckedInTheNextSnapshot) {
  const std::string id = snapshot();
  const std::vector<Row> boxes = uncheckedBoxes();
  ASSERT_FALSE(boxes.empty()) << rendered_;
  ok("computer_click", at(id, boxes[0].index));
  EXPECT_TRUE(becomesChecked(boxes[0].index)) << rendered_;
}

TEST_F(Gtk4, AClickAtARowsCentreHitsItsCheckBox) {
  const std::string id = snapshot();
  const std::vector<Row> boxes = uncheckedBoxes();
  ASSERT_FALSE(boxes.empty()) << rendered_;
  const Row& box = boxes.front();
  ok("computer_click", cat(R"({"x":)", box.cx(), R"(,"y":)", box.cy(), "}"));
  EXPECT_TRUE(becomesChecked(box.index)) << rendered_;
}

TEST_F(Gtk4, TextTypedIntoAnEntryByIndexIsItsValueInTheNextSnapshot) {
  const std::string id = snapshot();
  const Row* entry = findRow([](const Row& r) {
    return r.role == "Edit" && r.enabled && r.name == "GtkEntry" && r.w > 0;
  });
  ASSERT_NE(entry, nullptr) << rendered_;
  const int index = entry->index;
  ok("computer_type", at(id, index, R"(,"text":"四月 April")"));
  EXPECT_TRUE(snapshotUntil([&] {
    const Row* r = byIndex(index);
    return r != nullptr && r->value == "四月 April";
  }, std::chrono::seconds(5))) << rendered_;
}

// A GTK 3 editor (Debian's mousepad): its text view sits in a notebook
// page whose tab is hidden (the page reports a negative size), and its
// menu items pad their names for the accelerators.
class Gtk3Editor : public Toolkit {
 protected:
  void SetUp() override {
    start({"mousepad", "--disable-server"}, "mousepad");
    ASSERT_TRUE(snapshotUntil([&] { return textView() != nullptr; }))
        << "no text view in\n" << rendered_;
  }

  // The multi-line edit: an Edit row taller than a line.
  const Row* textView() const {
    return findRow([](const Row& r) { return r.role == "Edit" && r.h > 100; });
  }
};

TEST_F(Gtk3Editor, TheTextViewIsARowThatShowsWhatWasTyped) {
  const std::string id = snapshot();
  const Row* view = textView();
  ASSERT_NE(view, nullptr) << rendered_;
  const int index = view->index;
  ok("computer_type", at(id, index, R"(,"text":"第一行 line\nsecond")"));
  EXPECT_TRUE(snapshotUntil([&] {
    const Row* r = byIndex(index);
    return r != nullptr && r->role == "Edit" && r->value == "第一行 line second";
  }, std::chrono::seconds(5))) << rendered_;
}

TEST_F(Gtk3Editor, MenuItemNamesLoseTheirAcceleratorPadding) {
  const std::string id = snapshot();
  const Row* edit = findRow([](const Row& r) { return r.role == "Menu" && r.name == "Edit"; });
  ASSERT_NE(edit, nullptr) << rendered_;
  ok("computer_click", at(id, edit->index));
  EXPECT_TRUE(snapshotUntil([&] {
    return findRow([](const Row& r) { return r.role == "MenuItem" && r.name == "Undo"; });
  }, std::chrono::seconds(5))) << rendered_;
  EXPECT_EQ(rendered_.find("      \""), std::string::npos) << rendered_;
  ok("computer_key", R"({"key":"escape"})");
}

// An X application without an element tree (xterm): its window is a row
// with its rectangle and window id, and the snapshot says why there is
// nothing more, instead of failing with "无可读窗口".
class NoTree : public Toolkit {
 protected:
  void SetUp() override { start({"xterm", "-title", "oxel xterm"}, "xterm"); }
};

TEST_F(NoTree, TheWindowComesFromXWithTheReasonAndCanBeCaptured) {
  ASSERT_TRUE(snapshotUntil([&] {
    return findRow([](const Row& r) { return r.role == "Window" && r.name == "oxel xterm"; });
  })) << rendered_;
  const Row& window = rows_.front();
  EXPECT_EQ(window.depth, 0);
  EXPECT_GT(window.windowId, 0);
  EXPECT_GT(window.w, 0);
  EXPECT_GT(window.h, 0);
  EXPECT_NE(rendered_.find("该应用未提供可读的元素树"), std::string::npos) << rendered_;
  const Reply shot = ok("computer_screenshot", cat(R"({"window_id":)", window.windowId, "}"));
  EXPECT_EQ(shot.images.size(), 1u) << shot.text;
}

}  // namespace
}  // namespace oxel::desktoptest
