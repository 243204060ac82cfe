// The AT-SPI layer against a Debian application on the live test desktop:
// a change the application does not answer in time.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>

#include "desktop_app.h"
#include "linux/atspi.h"

namespace oxel::computer::atspi {
namespace {

using namespace std::chrono_literals;

// The first element under `e` (itself included) that takes a new text.
Element editable(AtspiAccessible* e, int depth = 0) {
  if (takesText(e)) return Element(static_cast<AtspiAccessible*>(g_object_ref(e)));
  if (depth > 20) return nullptr;
  const int n = atspi_accessible_get_child_count(e, nullptr);
  for (int i = 0; i < n; ++i) {
    Element child(atspi_accessible_get_child_at_index(e, i, nullptr));
    if (!child) continue;
    if (Element found = editable(child.get(), depth + 1)) return found;
  }
  return nullptr;
}

// Mousepad's text view, its application stopped (SIGSTOP) while a new text
// is asked of it: the change runs out of time as a deadline, not as a
// refusal, because the application makes it once it runs again.
TEST(AtspiChanges, AChangeNotAnsweredInTimeIsADeadlineAndMayStillLand) {
  auto session = Session::open();
  ASSERT_TRUE(session) << session.error().message();
  desktoptest::App app({"mousepad", "--disable-server"});
  const Context bg = Context::background();
  Element view;
  ASSERT_TRUE(desktoptest::eventually([&] {
    session.value()->begin(bg);
    auto wins = windows(bg, app.pid());
    if (!wins) return false;
    for (const Element& w : *wins) {
      if ((view = editable(w.get()))) return true;
    }
    return false;
  })) << "mousepad showed no editable text";

  ASSERT_EQ(::kill(app.pid(), SIGSTOP), 0);
  const Context soon = bg.withTimeout(400ms);
  session.value()->begin(soon);
  const auto asked = Clock::now();
  const Status st = setText(view.get(), "written while stopped");
  const auto took = Clock::now() - asked;
  ::kill(app.pid(), SIGCONT);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().is(ErrorKind::kDeadlineExceeded)) << st.error().message();
  EXPECT_GE(took, 350ms);
  EXPECT_LT(took, 1400ms);  // the context's bound, not the 1.5 s of a call

  EXPECT_TRUE(desktoptest::eventually([&] {
    session.value()->begin(bg);
    return textOf(view.get()) == "written while stopped";
  })) << "now: " << textOf(view.get());

  // Answered, the same change succeeds.
  session.value()->begin(bg);
  EXPECT_TRUE(setText(view.get(), "answered"));
}

}  // namespace
}  // namespace oxel::computer::atspi
