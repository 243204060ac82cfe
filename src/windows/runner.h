// The script runner of the Windows back end: starts the interpreter with a
// time limit and returns what it printed with its exit code; a run that did
// not finish by itself, or a non-zero exit where the caller asks for
// success, is an error that carries the printed text.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "process/tempdir.h"

namespace oxel::computer {

/// The limit of inline scripts and of run().
inline constexpr std::chrono::seconds kRunLimit{15};

/// The most a script may print, warm or cold. The largest legitimate
/// answers are a clipboard text of up to 8 MiB (twice that when every line
/// break comes out as CR LF, 21.3 MiB if it ever travels as base64 of its
/// UTF-16) and element dumps of a few hundred rows, well under a MiB; past
/// 32 MiB the output is a flood, and reading on would only cost memory and
/// time.
inline constexpr size_t kMaxScriptOutput = size_t{32} << 20;

/// The program to start for `program`: itself, or for "powershell" on a
/// Windows whose PATH lacks it, the system's own copy.
std::string locatedProgram(const std::string& program);

/// Where the interpreter that runs the scripts is: locatedProgram() of
/// "powershell" as a path, found on PATH as a process start would find it;
/// the name alone when it is nowhere. For messages that must name it.
std::string interpreterPath();

/// The interpreter command of script files: program first, then options.
/// The execution-policy bypass holds for that one process only; without it
/// a default Windows client refuses every script file.
const std::vector<std::string>& psFileCommand();

/// Refuses a text with a NUL character, which would cut a command-line
/// argument short, as the tools refuse it (checkText of desktop_rules.h).
Status refuseNul(std::string_view text);

/// refuseNul() of each argument.
Status refuseNul(const std::vector<std::string>& args);

/// What a finished run printed and how it ended.
struct RunOutput {
  std::string text;  // the combined output, blanks trimmed at both ends
  int exitCode = 0;
};

/// Runs the program with the arguments under the context and the limit. A
/// run that cannot start, is killed (limit, deadline, cancellation) or
/// ends by a signal is an error "%s: %w（输出: %s）"; a finished run is its
/// output and exit code, whatever the code. Output past kMaxScriptOutput
/// kills the run: outputTooLarge(). An argument with a NUL is refused
/// (refuseNul) before anything starts.
Result<RunOutput> runWithLimit(const Context& ctx, Clock::duration limit,
                               const std::string& program,
                               const std::vector<std::string>& args);

/// The error of a run that did not end well: "%s: %w（输出: %s）" from the
/// program, the cause (kept as the wrapped error) and the output.
Error runFailure(const std::string& program, Error cause, const std::string& output);

/// The error of a run killed for printing more than kMaxScriptOutput, of
/// the kind kTooLarge; what it printed is left out of the message.
Error outputTooLarge(const std::string& program);

/// The error of a run that exited with a non-zero code:
/// "%s: exit status %d（输出: %s）", its cause "exit status %d" of the kind.
Error exitFailure(const std::string& program, const RunOutput& out,
                  ErrorKind kind = ErrorKind::kOther);

/// The output of a run that exited with 0; exitFailure otherwise.
Result<std::string> requireSuccess(const std::string& program,
                                   Result<RunOutput> run);

/// runWithLimit with the 15-second limit, as text (requireSuccess).
Result<std::string> run(const Context& ctx, const std::string& program,
                        const std::vector<std::string>& args);

/// Writes the script to a new temporary file with the extension, runs the
/// interpreter command with the file path and the script arguments, and
/// removes the file on every way out. A write failure is returned as is.
Result<RunOutput> runScript(const Context& ctx, Clock::duration limit,
                            const std::vector<std::string>& interpreter,
                            std::string_view ext, std::string_view script,
                            const std::vector<std::string>& scriptArgs);

/// Runs the interpreter command with the script file's path and the
/// script arguments (runWithLimit).
Result<RunOutput> runScriptAt(const Context& ctx, Clock::duration limit,
                              const std::vector<std::string>& interpreter,
                              const std::string& path,
                              const std::vector<std::string>& scriptArgs);

/// Writes the script to a new temporary file with the extension, held so
/// that nobody can change it, hands its path to `use` and removes it on
/// every way out. A write failure is returned as is; `use` is not called.
Result<RunOutput> withScriptFile(
    std::string_view ext, std::string_view script,
    const std::function<Result<RunOutput>(const std::string& path)>& use);

// The temporary files belong to the process layer; the back end's files
// name them from here.
using tempdir::createFreshFile;
using tempdir::RemoveOnExit;
using tempdir::tempFile;
using tempdir::uniqueNanos;
using tempdir::writeTempFile;

/// A text for a script to read, in a new temporary ".txt" file (UTF-8);
/// a text holding NUL is refused as it is on a command line (refuseNul).
Result<std::string> writeTextFile(std::string_view text);

/// The whole content of a file.
Result<std::string> readFile(const std::string& path);

/// Deletes a file.
Status removeFile(const std::string& path);

/// The text with every character PowerShell reads as a single quote
/// (' and U+2018..U+201B) doubled, for use inside '...'.
std::string psSingleQuote(std::string_view text);

}  // namespace oxel::computer
