// How a process is named from what /proc says of it.
#include "linux/apps.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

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

// The start time is field 22 of stat, counted after the command name's
// last ")"; the age is the uptime less it.
TEST(ProcessAge, FromStatAndUptime) {
  const std::string rest = " S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 ";
  const struct {
    std::string stat, uptime;
    long ticks;
    std::optional<int64_t> wantMs;
  } cases[] = {
      {"42 (xterm)" + rest + "1000 0 0", "15.50 30.00\n", 100, 5500},
      {"42 (a) b (c)" + rest + "1500 0 0", "15.00 1.00", 100, 0},
      {"42 (x)" + rest + "100", "2.05 9", 100, 1050},
      {"42 (x)" + rest + "100", "7", 100, 6000},
      {"42 (x) S 1 2", "7.00 1", 100, std::nullopt},
      {"42 no parenthesis", "7.00 1", 100, std::nullopt},
      {"42 (x)" + rest + "100", "up", 100, std::nullopt},
      {"42 (x)" + rest + "100", "7.00", 0, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto age = processAge(c.stat, c.uptime, c.ticks);
    ASSERT_EQ(age.has_value(), c.wantMs.has_value()) << c.stat << " | " << c.uptime;
    if (age) EXPECT_EQ(age->count(), *c.wantMs) << c.stat << " | " << c.uptime;
  }
  const auto self = processAge(::getpid());
  ASSERT_TRUE(self.has_value());
  EXPECT_LT(self->count(), 3'600'000);
  EXPECT_FALSE(processAge(int64_t{-1}).has_value());
}

}  // namespace
}  // namespace oxel::computer::procfs
