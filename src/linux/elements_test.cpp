// Elements without an accessibility bus: every operation fails with the
// reason, none ends the program.
#include <gtest/gtest.h>

#include <cstdlib>

#include "computer/desktop_rules.h"
#include "linux/linux_platform.h"

namespace oxel::computer {
namespace {

TEST(ElementsWithoutBus, EveryCallFailsAndTheProgramGoesOn) {
  // No way to the accessibility bus: no X root property, no session bus.
  unsetenv("AT_SPI_BUS_ADDRESS");
  unsetenv("DISPLAY");
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/oxel-no-bus", 1);
  LinuxPlatform p;
  const Context ctx = Context::background();
  // The second round asks again after libatspi's failed start.
  for (int round = 0; round < 2; ++round) {
    auto dump = p.dumpElements(ctx, 1, dumpLimits(0));
    ASSERT_FALSE(dump);
    EXPECT_NE(dump.error().message().find("AT-SPI"), std::string::npos)
        << dump.error().message();
    EXPECT_FALSE(p.locateElement(ctx, {1, "1", "Window", ""}));
    EXPECT_FALSE(p.pressElement(ctx, {1, "1", "Window", ""}));
    EXPECT_FALSE(p.setElementValue(ctx, {1, "1", "Window", ""}, "x"));
    EXPECT_FALSE(p.appWindows(ctx, 1));
  }
}

}  // namespace
}  // namespace oxel::computer
