// Input to a window of an elevated process (above the server's integrity
// level, where Windows drops input silently) is refused before anything
// is sent; the fake interpreter answers the scripts' integrity query from
// its state.
#include <gtest/gtest.h>

#include "windows/fakedesktop_test.h"
#include "windows/scriptrun.h"

namespace oxel::computer {
namespace {

using namespace fakedesktop;

struct InputCase {
  std::string name;
  std::function<Status(Platform&, const Context&)> call;
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

Status dropValue(auto r) {
  if (!r) return fail(r.error());
  return {};
}

// Notepad (pid 4242, window 1001 at 10,20 300x200) runs elevated, and has
// the foreground; (600,400) is on no window.
const std::vector<InputCase> kIntoElevated = {
    {"ClickOnIt", [](Platform& p, const Context& c) { return p.click(c, {50, 50}, Button::kLeft, 2); }},
    {"DragOntoIt", [](Platform& p, const Context& c) { return p.drag(c, {600, 400}, {50, 50}); }},
    {"DragFromIt", [](Platform& p, const Context& c) { return p.drag(c, {50, 50}, {600, 400}); }},
    {"ScrollOverIt", [](Platform& p, const Context& c) {
       return p.scroll(c, Point{50, 50}, ScrollDirection::kUp, 1);
     }},
    {"TypeIntoTheForeground", [](Platform& p, const Context& c) { return p.type(c, "secret"); }},
    {"KeysToTheForeground", [](Platform& p, const Context& c) { return p.key(c, "alt+f4"); }},
    {"PressItsButton", [](Platform& p, const Context& c) {
       return dropValue(p.pressElement(c, {.pid = 4242, .path = "1.2", .role = "Button", .name = "保存"}));
     }},
    {"SetItsValue", [](Platform& p, const Context& c) {
       return dropValue(p.setElementValue(c, {.pid = 4242, .path = "1.1", .role = "Edit"}, "x"));
     }},
};

class IntoElevated : public FakeDesktop, public testing::WithParamInterface<InputCase> {};

TEST_P(IntoElevated, RefusedBeforeAnythingIsSent) {
  addState("elevated\t4242");
  addState("foreground\t4242");
  const Status st = GetParam().call(p_, ctx_);
  ASSERT_FALSE(st.has_value()) << "sent";
  EXPECT_EQ(st.error().message(), errElevatedTarget().message());
  EXPECT_TRUE(st.error().is(ErrorKind::kUnsupported));
  for (const auto& line : log()) EXPECT_EQ(line[0], "run") << "sent: " << line[0];
}

INSTANTIATE_TEST_SUITE_P(Windows, IntoElevated, testing::ValuesIn(kIntoElevated),
                         [](const auto& i) { return i.param.name; });

// The same process, not elevated: the input goes.
TEST_P(IntoElevated, SentWhenNotElevated) {
  addState("foreground\t4242");
  const Status st = GetParam().call(p_, ctx_);
  ASSERT_TRUE(st.has_value()) << st.error().message();
}

TEST_F(FakeDesktop, ElevatedElsewhereLeavesOtherInputAlone) {
  addState("elevated\t4242");  // the foreground is Code (77)
  EXPECT_TRUE(p_.click(ctx_, {600, 400}, Button::kLeft, 1).has_value());
  EXPECT_TRUE(p_.scroll(ctx_, std::nullopt, ScrollDirection::kDown, 1).has_value());
  EXPECT_TRUE(p_.type(ctx_, "ok").has_value());
  EXPECT_TRUE(p_.key(ctx_, "enter").has_value());
  // Locating sends nothing: it is not refused.
  EXPECT_TRUE(p_.locateElement(ctx_, {.pid = 4242, .path = "1.2", .role = "Button"}).has_value());
  EXPECT_EQ(logged("type"), std::vector<std::string>{"ok"});
}

}  // namespace
}  // namespace oxel::computer
