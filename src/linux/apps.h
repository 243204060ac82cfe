// The applications of the Linux desktop: the processes that own top-level
// windows, named as the agent names them (the program's file name, as
// computer_list_apps shows it and ActivateApp takes it).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace oxel::computer::procfs {

/// What /proc tells of a process's name.
struct NameSources {
  std::string exe;      // the target of /proc/<pid>/exe; empty if unreadable
  std::string cmdline;  // /proc/<pid>/cmdline: the arguments, each ending in NUL
  std::string comm;     // /proc/<pid>/comm: at most 15 bytes, a newline after
};

/// The process's name: the file name of its executable (a replaced or
/// removed one too, without the kernel's " (deleted)"), else of its
/// argv[0], else its comm, which the kernel cuts at 15 bytes. Empty when
/// all three are.
std::string processName(const NameSources& s);

/// The sources of a running process; all empty when it does not exist.
NameSources readNameSources(int64_t pid);

/// How long ago the process started, from the texts of /proc/<pid>/stat
/// and /proc/uptime and the clock ticks per second; nothing when they do
/// not say (a command name with ") " in it is read past its last ")").
std::optional<std::chrono::milliseconds> processAge(std::string_view stat,
                                                    std::string_view uptime, long ticks);

/// processAge of a running process; nothing when it does not exist.
std::optional<std::chrono::milliseconds> processAge(int64_t pid);

}  // namespace oxel::computer::procfs
