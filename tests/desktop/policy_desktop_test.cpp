// The safety rules on the live desktop, against Debian's applications: with
// xterm denied, a click at coordinates inside its window is refused, and
// one inside an allowed application's window (mousepad's menu bar) lands.
#include <gtest/gtest.h>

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

class DenyList : public testing::Test {
 protected:
  void SetUp() override {
    // Apart from the editor, which opens at the top left without a window
    // manager and mostly so with one.
    xterm_ = std::make_unique<App>(std::vector<std::string>{
        "xterm", "-title", "oxel denied", "-geometry", "30x6+1400+800"});
    editor_ = std::make_unique<App>(std::vector<std::string>{"mousepad", "--disable-server"});
    free_ = std::make_unique<McpClient>(x11Program(), std::chrono::seconds(60));
    guarded_ = std::make_unique<McpClient>(
        x11Program(), std::vector<std::string>{"--deny-apps", "xterm"},
        std::chrono::seconds(60));
  }

  void TearDown() override {
    EXPECT_EQ(guarded_->finish(), 0);
    EXPECT_EQ(free_->finish(), 0);
    editor_.reset();
    xterm_.reset();
  }

  // The rows of a snapshot taken by `client` once `check` holds on them.
  std::vector<Row> rowsOnce(McpClient& client, const std::string& app,
                            const std::function<bool(const std::vector<Row>&)>& check) {
    std::vector<Row> rows;
    const bool seen = eventually([&] {
      const Reply r = client.call("computer_get_app_state", cat(R"({"app":")", app, R"("})"));
      if (r.isError) return false;
      rows = parseRows(r.text);
      rendered_ = r.text;
      return check(rows);
    }, std::chrono::seconds(20));
    EXPECT_TRUE(seen) << app << ":\n" << rendered_;
    return rows;
  }

  static const Row* find(const std::vector<Row>& rows, const std::function<bool(const Row&)>& f) {
    for (const Row& r : rows) {
      if (f(r)) return &r;
    }
    return nullptr;
  }

  std::unique_ptr<App> xterm_, editor_;
  std::unique_ptr<McpClient> free_, guarded_;
  std::string rendered_;
};

TEST_F(DenyList, ACoordinateClickIsJudgedByTheWindowUnderIt) {
  // Where the denied window is, as an unrestricted client sees it.
  const std::vector<Row> xterm = rowsOnce(*free_, "xterm", [](const std::vector<Row>& rows) {
    return !rows.empty() && rows.front().name == "oxel denied";
  });
  ASSERT_FALSE(xterm.empty());
  const Row& window = xterm.front();

  const Reply refused =
      guarded_->call("computer_click", cat(R"({"x":)", window.cx(), R"(,"y":)", window.cy(), "}"));
  EXPECT_TRUE(refused.isError);
  EXPECT_NE(refused.text.find("策略拒绝：应用 \"xterm\" 在 --deny-apps 中"), std::string::npos)
      << refused.text;
  const Reply observe = guarded_->call("computer_get_app_state", R"({"app":"xterm"})");
  EXPECT_TRUE(observe.isError) << observe.text;

  // The editor's Edit menu, clicked at its coordinates, opens.
  const std::vector<Row> editor = rowsOnce(*guarded_, "mousepad", [&](const std::vector<Row>& rows) {
    return find(rows, [](const Row& r) { return r.role == "Menu" && r.name == "Edit"; });
  });
  const Row* edit = find(editor, [](const Row& r) { return r.role == "Menu" && r.name == "Edit"; });
  ASSERT_NE(edit, nullptr) << rendered_;
  const Reply click =
      guarded_->call("computer_click", cat(R"({"x":)", edit->cx(), R"(,"y":)", edit->cy(), "}"));
  ASSERT_FALSE(click.isError) << click.text;
  rowsOnce(*guarded_, "mousepad", [&](const std::vector<Row>& rows) {
    return find(rows, [](const Row& r) { return r.role == "MenuItem" && r.name == "Undo"; });
  });
  guarded_->call("computer_key", R"({"key":"escape"})");
}

}  // namespace
}  // namespace oxel::desktoptest
