// Running the back end's scripts: inline on the command line or as a
// script file, with the failures the scripts document (a token on standard
// error and an exit code, see lines.h) turned into error kinds here, once.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "windows/pool.h"
#include "windows/runner.h"
#include "windows/warm.h"

namespace oxel::computer {

/// The limit of script files that act on one window or element.
inline constexpr std::chrono::seconds kFileLimit{30};

/// The kind of a finished run's failure: the kind of the documented
/// refusal whose token the output holds and whose exit code it ended with;
/// kOther for any other non-zero exit.
///   ERR_NOWIN 3, ERR_NOPROC 3  -> kNotFound (the process has no window)
///   ERR_CHANGED 4, ERR_NORECT 8 -> kChanged (the element is gone, is
///                                 another, or no longer shows)
///   ERR_NOACTION 5             -> kUnsupported (the element takes no value)
///   ERR_BADACTION 6, ERR_ACTIONFAILED 7 -> kOther
///   ERR_TOOLARGE 9             -> kTooLarge (the clipboard text)
///   ERR_ELEVATED 10            -> kUnsupported (errElevatedTarget)
ErrorKind refusalKind(const RunOutput& out);

/// A documented refusal a finished run ended with: its kind (refusalKind)
/// and the detail the script wrote after the token, up to the end of that
/// line ("element gone", "name=保存"; empty without one).
struct ScriptRefusal {
  ErrorKind kind = ErrorKind::kOther;
  std::string detail;
};

/// The refusal of a finished run; nothing when it ended with none of the
/// documented ones (a zero exit, an unknown code, a token without its code).
std::optional<ScriptRefusal> refusalOf(const RunOutput& out);

/// The error of input refused because its target runs at a higher
/// integrity level than the server (kUnsupported).
Error errElevatedTarget();

/// The output of a script run that exited with 0; errElevatedTarget for
/// that refusal; otherwise the error "powershell: exit status %d（输出: %s）"
/// whose cause has refusalKind.
Result<std::string> scriptOutcome(Result<RunOutput> run);

/// The output of a script that acts, with its acknowledgement line
/// (lines::kActed) taken out; errSilentInterpreter when the line is
/// missing, for an exit status of 0 alone does not show the script ran.
Result<std::string> acknowledged(Result<std::string> out);

/// The error of an interpreter that ended well without a sign of having
/// run the script; it names the interpreter by its path (interpreterPath).
Error errSilentInterpreter(const std::string& output);

/// Whether runInline can carry the script: Windows limits a command line
/// to 32,766 UTF-16 units (a longer text travels in a file instead).
bool inlineFits(const std::string& script);

/// Whether runScriptFile can carry the arguments on a command line.
bool fileArgsFit(const std::vector<std::string>& args);

/// How scripts run: in warm interpreters that serve many calls (falling
/// back to cold when they cannot), or each in an interpreter of its own.
enum class ScriptMode { kWarm, kCold };

/// Whether the interpreter of a script stays for later ones.
enum class AfterRun {
  kKeep,
  /// The script may start programs meant to outlive it (activation).
  kRetire,
};

/// Runs the back end's scripts. One value serves concurrent calls.
class ScriptRunner {
 public:
  /// kWarm keeps a pool of interpreters started by `start` (tests pass a
  /// stand-in and shorter limits).
  explicit ScriptRunner(ScriptMode mode,
                        InterpreterStarter start = WarmInterpreter::start,
                        PoolLimits limits = {});

  /// Runs a script text under the 15-second limit: cold, inline
  /// (powershell -NoProfile -NonInteractive -Command); warm, as a file.
  Result<std::string> runInline(const Context& ctx, const std::string& script);

  /// runInline of a script that acts: acknowledged(runInline(...)).
  Result<std::string> actInline(const Context& ctx, const std::string& script);

  /// Runs a script text as a file (psFileCommand when cold) with its
  /// arguments under the limit: scriptOutcome(runFile(...)).
  Result<std::string> runScriptFile(const Context& ctx, Clock::duration limit,
                                    std::string_view script,
                                    const std::vector<std::string>& args,
                                    AfterRun after = AfterRun::kKeep);

  /// runScriptFile's run as it finished, whatever its exit code, for a
  /// caller that reads the refusals itself (refusalOf).
  Result<RunOutput> runFile(const Context& ctx, Clock::duration limit,
                            std::string_view script,
                            const std::vector<std::string>& args,
                            AfterRun after = AfterRun::kKeep);

  /// The pool, when warm (for tests).
  InterpreterPool* pool() { return pool_.get(); }

  /// For the program's end: InterpreterPool::shutdown(), then the
  /// process's folder of temporary files goes (tempdir::removeOwn).
  void shutdown();

 private:
  std::unique_ptr<InterpreterPool> pool_;
};

/// The status of a run whose output is of no use.
inline Status discardOutput(const Result<std::string>& r) {
  if (!r) return fail(r.error());
  return {};
}

}  // namespace oxel::computer
