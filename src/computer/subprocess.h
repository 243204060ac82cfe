// The operating-system layer of the back end: child processes bound to a
// context, and the few file operations the script runner needs. One
// implementation file per OS (subprocess-posix.cpp, subprocess-win32.cpp).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mcpserver/context.h"
#include "mcpserver/error.h"

namespace oxel::computer::subprocess {

/// How a finished child ended.
struct Outcome {
  std::string output;    // standard output and standard error, in write order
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

/// The system temporary directory, without a trailing separator.
std::string tempDir();

/// Creates a new file readable and writable by the owner only (0600) and
/// writes the content. Returns false, writing nothing, when anything (a
/// file, a directory or a link) already exists at the path.
Result<bool> createNewFile(const std::string& path, std::string_view content);

/// The whole content of a file.
Result<std::string> readFile(const std::string& path);

/// Deletes a file.
Status removeFile(const std::string& path);

}  // namespace oxel::computer::subprocess
