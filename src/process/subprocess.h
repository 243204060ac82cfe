// Child processes bound to a context: the process half of the operating-
// system layer under the back ends (files.h is the other). One
// implementation file per OS (subprocess-posix.cpp, subprocess-win32.cpp).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace oxel::process {

/// How a finished child ended.
struct Outcome {
  std::string output;    // standard output and standard error, in write
                         // order; on Windows a line that is not UTF-8 is
                         // read in the OEM code page
  bool killed = false;   // killed because the context ended
  int exitCode = 0;      // the full exit code when not killed
  int termSignal = 0;    // the signal that ended it otherwise (POSIX only)
};

/// Starts `program` (looked up through the executable search path) with the
/// arguments, each delivered to the child unchanged. Standard input is the
/// null device; standard output and standard error feed one buffer; the
/// server's own streams are never shared. When the context ends the child
/// and everything it started are killed. The run ends when the child exits;
/// output that a process it started keeps open is drained only briefly.
/// Fails only when the program cannot be started.
Result<Outcome> run(const Context& ctx, const std::string& program,
                    const std::vector<std::string>& args);

}  // namespace oxel::process
