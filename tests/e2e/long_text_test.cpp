// Texts far beyond a Windows command line (32,766 UTF-16 units) through the
// built program: each tool that carries free text must deliver it whole,
// and the fake interpreter's log must show that it came in a file (under
// an emulator a too-long command line is cut, not refused).
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "fake_desktop.h"
#include "mcp_client.h"
#include "base/format.h"
#include "support/logfields.h"

namespace oxel::e2e {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNotesDesktop =
    "app\t4242\tnotepad\n"
    "window\t4242\t1001\t10\t20\t300\t200\t1\tNotes\n"
    "elem\t1001\t1\tEdit\t10\t40\t300\t150\t1\tV\teditor\tabc\t\n"
    "foreground\t4242\n"
    "clipboard\t\n";

// About 1 MB of what quoting expands most: braces, quotes, backslashes
// before quotes, Chinese and characters outside the BMP.
std::string hostileText() {
  std::string t;
  while (t.size() < 1024 * 1024) t += "{}{}'\"\\\"‘’ 中文\n😀 $(x) `n;";
  return t;
}

std::string jsonString(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

class LongText : public testing::Test {
 protected:
  void SetUp() override { client_ = std::make_unique<McpClient>(programUnderTest()); }

  void TearDown() override {
    EXPECT_EQ(client_->finish(), 0);
    EXPECT_TRUE(fs::is_empty(desk_.dir() / "tmp")) << "a temporary file was left behind";
  }

  Reply ok(const std::string& tool, const std::string& args) {
    Reply r = client_->call(tool, args);
    EXPECT_FALSE(r.isError) << tool << ": " << r.text.substr(0, 2000);
    return r;
  }

  std::vector<std::string> log() const { return desk_.logLines(); }

  std::string snapshot() {
    Reply r = ok("computer_get_app_state", R"({"app":"notepad"})");
    std::smatch m;
    EXPECT_TRUE(std::regex_search(r.text, m, std::regex(R"(state_id=(s\d+-\d+))"))) << r.text;
    fs::remove(desk_.dir() / "log");
    return m[1];
  }

  // Whether the fake read a payload file of exactly the text's size.
  bool cameInAFile(const std::string& text) const {
    const std::string want = cat("payload\tfile\t", text.size());
    for (const std::string& l : log()) {
      if (l == want) return true;
    }
    return false;
  }

  // Whether the log's last line is `want`; a megabyte line printed whole
  // would hide which call logged it, so a mismatch shows the beginnings.
  testing::AssertionResult lastLogged(const std::string& want) const {
    const std::vector<std::string> lines = log();
    if (!lines.empty() && lines.back() == want) return testing::AssertionSuccess();
    auto head = [](const std::string& s) { return cat(quote(s.substr(0, 60)), " (", s.size(), " bytes)"); };
    testing::AssertionResult r = testing::AssertionFailure();
    r << "want " << head(want) << "\nlog, " << lines.size() << " lines:";
    for (const std::string& l : lines) r << "\n  " << head(l);
    return r;
  }

  FakeDesktop desk_{"oxel-e2e-long-", kNotesDesktop};
  std::unique_ptr<McpClient> client_;
};

TEST_F(LongText, ClipboardTakesAMegabyte) {
  const std::string text = hostileText();
  ok("computer_clipboard", cat(R"({"action":"set","text":)", jsonString(text), "}"));
  EXPECT_TRUE(cameInAFile(text));
  EXPECT_EQ(ok("computer_clipboard", R"({"action":"get"})").text, text);
}

TEST_F(LongText, SetValueTakesAMegabyte) {
  const std::string id = snapshot();
  const std::string text = hostileText();
  ok("computer_set_value",
     cat(R"({"state_id":")", id, R"(","index":2,"value":)", jsonString(text), "}"));
  EXPECT_TRUE(cameInAFile(text));
  EXPECT_TRUE(lastLogged(cat("setvalue\t4242\t1.1\t", testsupport::escapeField(text))));
}

TEST_F(LongText, TypeTakesAMegabyteIntoAnElementAndTheFocus) {
  const std::string id = snapshot();
  const std::string text = hostileText();
  const Reply typed =
      ok("computer_type", cat(R"({"state_id":")", id, R"(","index":2,"text":)", jsonString(text), "}"));
  EXPECT_TRUE(cameInAFile(text));
  EXPECT_TRUE(lastLogged(cat("setvalue\t4242\t1.1\t", testsupport::escapeField(text))))
      << "the answer: " << typed.text;

  fs::remove(desk_.dir() / "log");
  ok("computer_type", cat(R"({"text":)", jsonString(text), "}"));
  EXPECT_TRUE(lastLogged(cat("type\t", testsupport::escapeField(text))));
}

// A text that fits stays on the command line, byte for byte as before.
TEST_F(LongText, ShortTextStaysOnTheCommandLine) {
  ok("computer_clipboard", R"({"action":"set","text":"{x} 中文"})");
  EXPECT_EQ(log(), (std::vector<std::string>{"run\tclipset", "clipset\t{x} 中文"}));
}

}  // namespace
}  // namespace oxel::e2e
