// Programs started for the user rather than for the server: they are not
// the server's children in any lasting sense and keep running after it
// ends, is killed, or kills its own process groups (POSIX only).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"

namespace oxel::process {

/// Starts `program` with the arguments, detached from the server: in a new
/// session, with standard input, output and error on the null device, no
/// other inherited descriptor, default signal dispositions, an empty
/// signal mask and no parent-death signal. The program is never parsed by
/// a shell: it is argv[0] as given, looked up along PATH unless it
/// contains a slash. Returns the started program's process id once it has
/// been executed; fails when it cannot be (kNotFound when no such program
/// exists). The program is not the caller's child: nothing waits for it.
Result<int64_t> startDetached(const std::string& program,
                              const std::vector<std::string>& args = {});

}  // namespace oxel::process
