// Running the back end's scripts: inline on the command line or as a
// script file, with the failures the scripts document (a token on standard
// error and an exit code, see lines.h) turned into error kinds here, once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "windows/runner.h"

namespace oxel::computer {

/// The limit of script files that act on one window or element.
inline constexpr std::chrono::seconds kFileLimit{30};

/// The kind of a finished run's failure: the kind of the documented
/// refusal whose token the output holds and whose exit code it ended with;
/// kOther for any other non-zero exit.
///   ERR_NOWIN 3, ERR_NOPROC 3  -> kNotFound (the process has no window)
///   ERR_CHANGED 4              -> kChanged
///   ERR_NOACTION 5, ERR_NORECT 8 -> kUnsupported (the element cannot)
///   ERR_BADACTION 6, ERR_ACTIONFAILED 7 -> kOther
ErrorKind refusalKind(const RunOutput& out);

/// The output of a script run that exited with 0; otherwise the error
/// "powershell: exit status %d（输出: %s）" whose cause has refusalKind.
Result<std::string> scriptOutcome(Result<RunOutput> run);

/// Whether runInline can carry the script: Windows limits a command line
/// to 32,766 UTF-16 units (a longer text travels in a file instead).
bool inlineFits(const std::string& script);

/// Whether runScriptFile can carry the arguments on a command line.
bool fileArgsFit(const std::vector<std::string>& args);

/// Runs a script text inline (powershell -NoProfile -NonInteractive
/// -Command) under the 15-second limit.
Result<std::string> runInline(const Context& ctx, const std::string& script);

/// Runs a script text as a file (psFileCommand) with its arguments.
Result<std::string> runScriptFile(const Context& ctx, Clock::duration limit,
                                  std::string_view script,
                                  const std::vector<std::string>& args);

/// The status of a run whose output is of no use.
inline Status discardOutput(const Result<std::string>& r) {
  if (!r) return fail(r.error());
  return {};
}

}  // namespace oxel::computer
