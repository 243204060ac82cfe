// apps, activateApp, appWindows and the clipboard against the fake
// interpreter.
#include <gtest/gtest.h>

#include "windows/fakedesktop_test.h"

namespace oxel::computer {
namespace {

using namespace fakedesktop;

TEST_F(FakeDesktop, ClipboardRoundTripsHostileText) {
  for (const std::string& t : kHostile) {
    ASSERT_TRUE(p_.clipboardSet(ctx_, t).has_value()) << t;
    auto got = p_.clipboardGet(ctx_);
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_EQ(*got, std::string(trimSpace(t)));
  }
}

// The script measures the text and refuses one over the limit rather than
// print it; a text at the limit still comes back whole.
TEST_F(FakeDesktop, ClipboardTextsOverTheLimitAreRefused) {
  const struct {
    size_t size;
    bool refused;
  } cases[] = {{kMaxClipboardBytes, false}, {kMaxClipboardBytes + 1, true}};
  for (const auto& c : cases) {
    addState("clipboard\t" + std::string(c.size, 'x'));  // another application's text
    auto got = p_.clipboardGet(ctx_);
    if (!c.refused) {
      ASSERT_TRUE(got.has_value()) << got.error().message();
      EXPECT_EQ(got->size(), c.size);
      continue;
    }
    ASSERT_FALSE(got.has_value()) << c.size;
    EXPECT_TRUE(got.error().is(ErrorKind::kTooLarge)) << got.error().message();
  }
}

TEST_F(FakeDesktop, AppsMarkTheForegroundProcess) {
  auto a = p_.apps(ctx_);
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(*a, (std::vector<AppInfo>{{.pid = 4242, .name = "notepad"},
                                       {.pid = 77, .name = "Code", .frontmost = true}}));
}

TEST_F(FakeDesktop, ActivateFocusesStartsOrFails) {
  ASSERT_TRUE(p_.activateApp(ctx_, "NOTEPAD").has_value());
  ASSERT_TRUE(p_.activateApp(ctx_, "calc").has_value());
  EXPECT_EQ(logged("activate"), std::vector<std::string>{"4242"});
  EXPECT_EQ(logged("start"), std::vector<std::string>{"calc"});
  EXPECT_TRUE(p_.apps(ctx_)->at(0).frontmost);
  auto st = p_.activateApp(ctx_, "-nosuch");
  ASSERT_FALSE(st.has_value());
  // The interpreter's own failure: the tool layer says how to name an
  // application.
  EXPECT_EQ(st.error().message(),
            "powershell: exit status 1（输出: Start-Process : This command cannot be run due "
            "to the error: The system cannot find the file specified.）");
}

}  // namespace
}  // namespace oxel::computer
