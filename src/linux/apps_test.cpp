// How a process is named from what /proc says of it.
#include "linux/apps.h"

#include <unistd.h>

#include <gtest/gtest.h>

namespace oxel::computer::procfs {
namespace {

using namespace std::string_literals;

TEST(ProcessName, PrefersTheExecutableThenArgvZeroThenComm) {
  const struct {
    NameSources in;
    std::string want;
  } cases[] = {
      // comm is cut at 15 bytes; the executable's name is whole.
      {{"/usr/bin/gtk3-widget-factory", "gtk3-widget-factory\0"s, "gtk3-widget-fac\n"},
       "gtk3-widget-factory"},
      // Replaced on disk while it runs (an upgrade).
      {{"/opt/app/bin/editor (deleted)", "editor\0"s, "editor\n"}, "editor"},
      {{"/home/u/my tools/run me (deleted)", "", ""}, "run me"},
      // argv[0] names the program, not its interpreter's arguments.
      {{"", "/usr/lib/firefox/firefox\0-new-window\0"s, "firefox\n"}, "firefox"},
      {{"", "python3\0/home/u/app.py\0"s, "python3\n"}, "python3"},
      // Nothing but comm (a kernel thread; its name may hold a slash).
      {{"", "", "kworker/0:1\n"}, "kworker/0:1"},
      {{"", "/usr/bin/\0"s, "truncated-name\n"}, "truncated-name"},
      {{"", "", ""}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(processName(c.in), c.want) << c.in.exe << " | " << c.in.cmdline;
  }
}

TEST(ProcessName, ReadsARunningProcessAndNothingOfAMissingOne) {
  const NameSources self = readNameSources(::getpid());
  EXPECT_EQ(processName(self), "linux_test");
  EXPECT_TRUE(self.cmdline.ends_with('\0'));
  const NameSources none = readNameSources(0x7ffffffe);
  EXPECT_EQ(processName(none), "");
}

}  // namespace
}  // namespace oxel::computer::procfs
