// Keys into a Qt application through the X11 program: Debian's FeatherPad
// (a Qt 5 text editor) takes named keys, characters, combinations and
// typed text that its keyboard map lacks, and shows their effect in the
// next snapshot and through its own clipboard.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "base/format.h"
#include "desktop_app.h"
#include "mcp_client.h"
#include "x11_program.h"

namespace oxel::desktoptest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::McpClient;
using e2e::Reply;

class QtEditor : public testing::Test {
 protected:
  void SetUp() override {
    // A home of its own: no settings or session of an earlier run.
    home_ = fs::temp_directory_path() / cat("oxel-qt-", ::getpid());
    fs::remove_all(home_);
    fs::create_directories(home_);
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
    // Qt joins the accessibility bus only when asked to.
    ::setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
    app_ = std::make_unique<App>(std::vector<std::string>{"featherpad"});
    client_ = std::make_unique<McpClient>(x11Program(), 60s);
    ASSERT_TRUE(eventually([&] { return editorRow() != nullptr; }, 40s)) << rendered_;
  }

  void TearDown() override {
    EXPECT_EQ(client_->finish(), 0);
    app_.reset();
    fs::remove_all(home_);
  }

  Reply ok(const std::string& tool, const std::string& args) {
    Reply r = client_->call(tool, args);
    EXPECT_FALSE(r.isError) << tool << " " << args << ": " << r.text;
    return r;
  }

  // A new snapshot: its text, and the state id.
  std::string snapshot() {
    Reply r = client_->call("computer_get_app_state", R"({"app":"featherpad"})");
    rendered_ = r.isError ? "" : r.text;
    std::smatch m;
    if (std::regex_search(rendered_, m, std::regex(R"(state_id=(s\d+-\d+))"))) return m[1];
    return "";
  }

  // The row of the editor's text area (the largest Edit) in a new
  // snapshot: "[index] Edit ... (x,y wxh)".
  std::unique_ptr<std::smatch> editorRow() {
    stateId_ = snapshot();
    static const std::regex edit(R"(\[(\d+)\] Edit[^\n]*\((\d+),(\d+) (\d+)x(\d+)\))");
    std::unique_ptr<std::smatch> best;
    long bestArea = 0;
    for (auto it = std::sregex_iterator(rendered_.begin(), rendered_.end(), edit);
         it != std::sregex_iterator(); ++it) {
      const long area = std::stol((*it)[4]) * std::stol((*it)[5]);
      if (area > bestArea) best = std::make_unique<std::smatch>(*it), bestArea = area;
    }
    return best;
  }

  // The status bar's counts of the editor, as the snapshot shows them.
  std::string status() {
    snapshot();
    std::smatch m;
    std::regex_search(rendered_, m, std::regex(R"(Lines: \d+ +Sel\. Chars: \d+)"));
    return m.empty() ? "" : std::string(m[0]);
  }

  fs::path home_;
  std::unique_ptr<App> app_;
  std::unique_ptr<McpClient> client_;
  std::string rendered_, stateId_;
};

TEST_F(QtEditor, KeysAndTextReachTheEditorAndShowInTheNextSnapshot) {
  auto row = editorRow();
  ASSERT_NE(row, nullptr) << rendered_;
  ok("computer_click", cat(R"({"state_id":")", stateId_, R"(","index":)", (*row)[1], "}"));
  // One key at a time, as agents press them: characters, a shifted one,
  // named keys, a combination.
  for (const char* key : {"q", "shift+t", "space", "k", "e", "y", "s", "enter", "x", "backspace"}) {
    ok("computer_key", cat(R"({"key":")", key, R"("})"));
  }
  // Characters the keyboard map lacks go through lent keycodes.
  ok("computer_type", R"({"text":"二行 ok"})");
  EXPECT_TRUE(eventually([&] { return status() == "Lines: 2   Sel. Chars: 0"; }))
      << status() << "\n" << rendered_;
  // The editor's row shows the text after the edits (Qt answers a text
  // range that ends past the text with nothing).
  EXPECT_TRUE(eventually([&] {
    auto row = editorRow();
    return row != nullptr && (*row)[0].str().find(R"(="qT keys 二行 ok")") != std::string::npos;
  })) << rendered_;
  ok("computer_key", R"({"key":"ctrl+a"})");
  ok("computer_key", R"({"key":"ctrl+c"})");
  EXPECT_TRUE(eventually([&] {
    return client_->call("computer_clipboard", R"({"action":"get"})").text == "qT keys\n二行 ok";
  })) << client_->call("computer_clipboard", R"({"action":"get"})").text;
}

}  // namespace
}  // namespace oxel::desktoptest
