// The X11 program end to end against real browsers of Debian's (Firefox
// ESR, Chromium) on a page of form fields (pages/form.html, as file://):
// typing into an input and a textarea by index, a check box clicked, a
// <select> given an option by name, each checked by its effect in the
// browser's next snapshot. One browser and one program serve all the cases
// of a browser (the suite's set-up): a browser takes seconds to start.
// Each case works on fields of its own, so the cases do not depend on
// their order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "base/format.h"
#include "browsers.h"
#include "desktop_app.h"
#include "mcp_client.h"
#include "x11_program.h"
#include "snapshot_text.h"

namespace oxel::desktoptest {
namespace {

using e2e::McpClient;
using e2e::Reply;

// The browser, the program and the last snapshot of a suite.
struct Session {
  std::string profile;
  std::unique_ptr<App> browser;
  std::unique_ptr<McpClient> client;
};

template <class B>
class Browser : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_ = new Session;
    char dir[] = "/tmp/oxel-browser.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    s_->profile = dir;
    s_->browser = std::make_unique<App>(B::argv(s_->profile, pageUrl("form.html")));
    s_->client = std::make_unique<McpClient>(x11Program(), std::chrono::seconds(60));
  }

  static void TearDownTestSuite() {
    if (s_->client) {
      EXPECT_EQ(s_->client->finish(), 0);
    }
    s_->browser.reset();
    std::error_code ec;
    std::filesystem::remove_all(s_->profile, ec);
    delete s_;
    s_ = nullptr;
  }

  // Every case starts once the page's fields are rows (the first start of
  // a browser takes a while).
  void SetUp() override {
    ASSERT_TRUE(snapshotUntil([&] { return field("Edit", "Empty") != nullptr; },
                              std::chrono::seconds(90)))
        << "the page's fields never showed in\n" << rendered_;
  }

  Reply call(const std::string& tool, const std::string& args) {
    return s_->client->call(tool, args);
  }

  Reply ok(const std::string& tool, const std::string& args) {
    Reply r = call(tool, args);
    EXPECT_FALSE(r.isError) << tool << " " << args << ": " << r.text;
    return r;
  }

  // A snapshot: its id; rows_ holds its rows.
  std::string snapshot() {
    Reply r = ok("computer_get_app_state", cat(R"({"app":)", jsonText(B::kApp), "}"));
    std::smatch m;
    EXPECT_TRUE(std::regex_search(r.text, m, std::regex(R"(state_id=(s\d+-\d+))"))) << r.text;
    rows_ = parseRows(r.text);
    rendered_ = r.text;
    return m[1];
  }

  bool snapshotUntil(const std::function<bool()>& check,
                     std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    return eventually([&] {
      Reply r = call("computer_get_app_state", cat(R"({"app":)", jsonText(B::kApp), "}"));
      if (r.isError) return false;
      rows_ = parseRows(r.text);
      rendered_ = r.text;
      return check();
    }, limit);
  }

  // The page's field of the role and name (the browser's own controls
  // come before the document and have other names).
  const Row* field(std::string_view role, std::string_view name) const {
    bool inPage = false;
    for (const Row& r : rows_) {
      if (r.role == "Document" && r.name == "oxel form") inPage = true;
      if (inPage && r.role == role && r.name == name) return &r;
    }
    return nullptr;
  }

  static std::string at(const std::string& id, int index, std::string_view more = "") {
    return cat(R"({"state_id":")", id, R"(","index":)", index, more, "}");
  }

  // Types into the field by index and waits for its row to show `shown`.
  void typeAndReadBack(std::string_view name, const std::string& text,
                       const std::string& before, const std::string& shown) {
    const std::string id = snapshot();
    const Row* edit = field("Edit", name);
    ASSERT_NE(edit, nullptr) << rendered_;
    EXPECT_EQ(edit->value, before) << rendered_;
    const int index = edit->index;
    const Reply r = ok("computer_type", at(id, index, cat(R"(,"text":)", jsonText(text))));
    // Neither browser takes a direct write of a field's text (Chromium has
    // no EditableText, Firefox ignores it): the keys typed are, and the
    // answer tells that the field read back as the text.
    EXPECT_NE(r.text.find("后键入"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("回读一致（已替换原内容）"), std::string::npos) << r.text;
    EXPECT_TRUE(snapshotUntil([&] {
      const Row* e = field("Edit", name);
      return e != nullptr && e->value == shown;
    })) << r.text << "\n" << rendered_;
  }

  static Session* s_;
  std::vector<Row> rows_;
  std::string rendered_;
};

template <class B>
Session* Browser<B>::s_ = nullptr;

struct BrowserName {
  template <class B>
  static std::string GetName(int) {
    return B::kName;
  }
};

using Browsers = testing::Types<Firefox, Chromium>;
TYPED_TEST_SUITE(Browser, Browsers, BrowserName);

TYPED_TEST(Browser, AnInputShowsItsTextAndTakesTextTypedByIndex) {
  this->typeAndReadBack("Given name", "四月 April", "before", "四月 April");
}

// All of a multi-line field is replaced, not the line a click selects.
TYPED_TEST(Browser, ATextareaIsReplacedWholeByTextTypedByIndex) {
  this->typeAndReadBack("Notes", "alpha\nbeta", "first line second line", "alpha beta");
}

TYPED_TEST(Browser, ACheckBoxShowsItsStateBeforeAndAfterAClick) {
  const std::string id = this->snapshot();
  const Row* box = this->field("CheckBox", "Agree to terms");
  ASSERT_NE(box, nullptr) << this->rendered_;
  EXPECT_TRUE(box->has("未勾选")) << this->rendered_;
  this->ok("computer_click", this->at(id, box->index));
  EXPECT_TRUE(this->snapshotUntil([&] {
    const Row* b = this->field("CheckBox", "Agree to terms");
    return b != nullptr && b->has("已勾选");
  })) << this->rendered_;
}

TYPED_TEST(Browser, ASelectTakesAnOptionByNameAndShowsIt) {
  const std::string id = this->snapshot();
  const Row* select = this->field("ComboBox", "Fruit");
  ASSERT_NE(select, nullptr) << this->rendered_;
  EXPECT_EQ(select->value, "Apple") << this->rendered_;
  const int index = select->index;
  // Not an option: refused with the options named, nothing chosen.
  const Reply refused =
      this->call("computer_set_value", this->at(id, index, R"(,"value":"Durian")"));
  EXPECT_TRUE(refused.isError) << refused.text;
  EXPECT_NE(refused.text.find("\"Cherry pie\""), std::string::npos) << refused.text;
  // The exact name before one that differs in case: "cherry", not "Cherry pie".
  Reply r = this->ok("computer_set_value", this->at(id, index, R"(,"value":"cherry")"));
  EXPECT_NE(r.text.find("\"cherry\"（回读一致）"), std::string::npos) << r.text;
  EXPECT_TRUE(this->snapshotUntil([&] {
    const Row* s = this->field("ComboBox", "Fruit");
    return s != nullptr && s->value == "cherry";
  })) << this->rendered_;
  // Case ignored when no option has the very name.
  r = this->ok("computer_set_value", this->at(this->snapshot(), index, R"(,"value":"CHERRY PIE")"));
  EXPECT_NE(r.text.find("选中选项 \"Cherry pie\"（回读一致）"), std::string::npos) << r.text;
  EXPECT_TRUE(this->snapshotUntil([&] {
    const Row* s = this->field("ComboBox", "Fruit");
    return s != nullptr && s->value == "Cherry pie";
  })) << this->rendered_;
}

}  // namespace
}  // namespace oxel::desktoptest
