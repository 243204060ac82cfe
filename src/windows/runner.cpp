/*
 * Starts a program under a context with a time limit, collects its trimmed output and exit code,
 * and turns start failures, kills, signals, floods and non-zero exits into errors that wrap the
 * cause and repeat the output. runWithLimit is the core: it refuses NUL arguments, resolves the
 * program through locatedProgram, runs it, and classifies the outcome through failureCause.
 * requireSuccess and run add the exit-code check on top. Script files go through withScriptFile,
 * which writes, holds and then removes a temporary file around a callback, while runScriptAt
 * builds the interpreter command line around that path.
 */
#include "windows/runner.h"

#include <cstdlib>
#include <filesystem>

#include "computer/desktop_rules.h"
#include "process/winargs.h"
#include "process/files.h"
#include "process/subprocess.h"
#include "base/format.h"
#include "base/heap.h"

namespace oxel::computer {
namespace {

// The only program name that locatedProgram redirects; every other name passes through unchanged.
constexpr std::string_view kPowerShell = "powershell";
// The relative path given to files::systemFallback as the fallback for kPowerShell; its
// backslashes are Windows separators.
constexpr std::string_view kSystemPowerShell =
    "WindowsPowerShell\\v1.0\\powershell.exe";

// Why a run did not finish by itself, if it did not.
std::optional<Error> failureCause(const Context& child,
                                  const process::Outcome& o) {
  // A kill is reported with the context's own error when there is one, so a deadline or a
  // cancellation keeps its kind (the tests expect kDeadlineExceeded and kCancelled). Otherwise it
  // is a plain "killed".
  if (o.killed) {
    if (auto e = child.err()) return *e;
    return Error("killed");
  }
  // A run that a signal ended without being killed here gives "signal N". For example, sh running
  // kill -KILL on itself gives "signal 9". A normal exit is no failure, whatever its code.
  if (o.termSignal != 0) return Error(cat("signal ", o.termSignal));
  return std::nullopt;
}

// An unset variable reads as the empty string, so callers never have to tell unset from empty.
std::string envText(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The paths a process start tries for a bare name, in its order.
std::vector<std::string> pathCandidates(const std::string& name) {
  namespace fs = std::filesystem;
  // On a platform whose separator is a backslash, winargs supplies the Windows search rules (PATH
  // and PATHEXT), and the return ends the function before the POSIX search below.
  if constexpr (fs::path::preferred_separator == '\\') {
    return winargs::searchCandidates(name, envText("PATH"), envText("PATHEXT"));
  }
  // A name with a slash is already a path and is tried as it is. A bare name becomes one candidate
  // per PATH entry, in PATH order. For example, PATH "/bin::/usr/bin" and "sh" give /bin/sh and
  // /usr/bin/sh; the empty entry is skipped.
  if (name.find('/') != std::string::npos) return {name};
  std::vector<std::string> out;
  const std::string path = envText("PATH");
  for (std::string_view dir : split(path, ":")) {
    if (!dir.empty()) out.push_back(cat(dir, "/", name));
  }
  return out;
}

}  // namespace

std::string interpreterPath() {
  const std::string program = locatedProgram(std::string(kPowerShell));
  // Passed to is_regular_file so that an inaccessible candidate counts as a miss instead of
  // throwing; the first regular file among the candidates wins.
  std::error_code ec;
  for (const std::string& c : pathCandidates(program)) {
    if (std::filesystem::is_regular_file(c, ec)) return c;
  }
  // When nothing is found, the name is returned as it is, which is still fit for a message.
  return program;
}

std::string locatedProgram(const std::string& program) {
  // A host that passes an allow-listed environment may leave PATH out: the
  // system's own Windows PowerShell runs the scripts then.
  if (program != kPowerShell) return program;
  // An empty result from systemFallback leaves the bare name, so a missing interpreter shows up as
  // the usual start failure of process::run.
  auto system = files::systemFallback(program, kSystemPowerShell);
  return system ? *system : program;
}

// Built once on first use and shared by reference. runScriptAt takes the first element as the
// program and appends the script path after the last one, so "-File" has to stay last.
const std::vector<std::string>& psFileCommand() {
  static const std::vector<std::string> cmd = {
      "powershell", "-NoProfile", "-NonInteractive", "-ExecutionPolicy",
      "Bypass",     "-File"};
  return cmd;
}

Status refuseNul(std::string_view text) { return checkText(text); }

// Stops at the first argument holding a NUL and returns its status; an empty list passes.
Status refuseNul(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    if (auto st = refuseNul(a); !st) return st;
  }
  return {};
}

Result<RunOutput> runWithLimit(const Context& ctx, Clock::duration limit,
                               const std::string& program,
                               const std::vector<std::string>& args) {
  // The NUL check runs before any process starts, so a refused argument never reaches a command
  // line.
  if (auto st = refuseNul(args); !st) return fail(st.error());
  // The child context ends at the earlier of the caller's deadline and the limit; the tests show a
  // 200 ms caller deadline ending a run that has the 15-second limit.
  const Context child = ctx.withTimeout(limit);
  auto outcome = process::run(child, locatedProgram(program), args, kMaxScriptOutput);
  // A start failure, such as a missing program, reports empty output and keeps the start error as
  // its wrapped cause.
  if (!outcome) return fail(runFailure(program, outcome.error(), ""));
  // A flood is reported before failureCause and without its text, so it keeps kTooLarge even
  // though the run was killed.
  if (outcome->outputCut) {
    outcome = {};
    heap::release();  // the flood's pages, held by the allocator otherwise
    return fail(outputTooLarge(program));
  }
  // Trimmed before classification, so a failure message and a success carry the same text. A
  // killed run keeps what it printed before the kill, for example "partial" in the tests.
  std::string output(trimSpace(outcome->output));
  if (auto cause = failureCause(child, *outcome)) {
    return fail(runFailure(program, std::move(*cause), output));
  }
  // A finished run is a success here whatever its exit code; requireSuccess or scriptOutcome
  // judges the code.
  return RunOutput{.text = std::move(output), .exitCode = outcome->exitCode};
}

Error runFailure(const std::string& program, Error cause,
                 const std::string& output) {
  // For example, program sh, cause "exit status 3" and output ERR_NOWIN give "sh: exit status
  // 3（输出: ERR_NOWIN）". The message is built before the cause is moved into the wrapper.
  std::string msg = cat(program, ": ", cause.message(), "（输出: ", output, "）");
  return Error::withCause(std::move(msg), std::move(cause));
}

Error outputTooLarge(const std::string& program) {
  // Shifting right by 20 turns bytes into MiB: 32 << 20 >> 20 is 32, so the message reads "output
  // over 32 MiB".
  return runFailure(program,
                    Error(cat("output over ", kMaxScriptOutput >> 20, " MiB"),
                          ErrorKind::kTooLarge),
                    "");
}

Error exitFailure(const std::string& program, const RunOutput& out, ErrorKind kind) {
  return runFailure(program, Error(cat("exit status ", out.exitCode), kind), out.text);
}

Result<std::string> requireSuccess(const std::string& program, Result<RunOutput> run) {
  // A failed run passes its error through unchanged. Only a finished run with a non-zero code
  // becomes exitFailure, with the default kind kOther.
  if (!run) return fail(std::move(run.error()));
  if (run->exitCode != 0) return fail(exitFailure(program, *run));
  return std::move(run->text);
}

Result<std::string> run(const Context& ctx, const std::string& program,
                        const std::vector<std::string>& args) {
  return requireSuccess(program, runWithLimit(ctx, kRunLimit, program, args));
}

Result<RunOutput> withScriptFile(
    std::string_view ext, std::string_view script,
    const std::function<Result<RunOutput>(const std::string& path)>& use) {
  // A write failure returns before cleanup exists, so nothing is removed and use is never called.
  auto path = writeTempFile(ext, script);
  if (!path) return fail(path.error());
  // Declared before held, so it is destroyed after it: on every return path the hold is released
  // first, then the file is removed.
  RemoveOnExit cleanup{*path};
  // Held open until the run ends, before the removal: nobody can swap the
  // file between its creation and the interpreter reading it.
  auto held = files::holdForReading(*path);
  if (!held) return fail(held.error());
  // use runs while both the hold and the file are alive; its result, success or failure, is
  // returned as it is.
  return use(*path);
}

Result<RunOutput> runScriptAt(const Context& ctx, Clock::duration limit,
                              const std::vector<std::string>& interpreter,
                              const std::string& path,
                              const std::vector<std::string>& scriptArgs) {
  // Checked before begin() + 1, which would be past the end of an empty vector.
  if (interpreter.empty()) return fail("empty interpreter command");
  // The command's first element is the program and the rest its options; the path follows the
  // options and the script arguments follow the path, so psFileCommand gives powershell … -File
  // <path> args.
  std::vector<std::string> args(interpreter.begin() + 1, interpreter.end());
  args.push_back(path);
  args.insert(args.end(), scriptArgs.begin(), scriptArgs.end());
  return runWithLimit(ctx, limit, interpreter.front(), args);
}

Result<RunOutput> runScript(const Context& ctx, Clock::duration limit,
                            const std::vector<std::string>& interpreter,
                            std::string_view ext, std::string_view script,
                            const std::vector<std::string>& scriptArgs) {
  // Checked here as well, so an empty command fails before a temporary file is written.
  if (interpreter.empty()) return fail("empty interpreter command");
  return withScriptFile(ext, script, [&](const std::string& path) {
    return runScriptAt(ctx, limit, interpreter, path, scriptArgs);
  });
}

Result<std::string> writeTextFile(std::string_view text) {
  // Refused exactly as a command-line argument would be.
  if (auto st = refuseNul(text); !st) return fail(st.error());
  return writeTempFile(".txt", text);
}

Result<std::string> readFile(const std::string& path) {
  return files::readFile(path);
}

Status removeFile(const std::string& path) {
  return files::removeFile(path);
}

// Copies each UTF-8 character's bytes and repeats them for a single-quote character. For example,
// it's becomes it''s, and U+2019 is written as its three bytes twice.
std::string psSingleQuote(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const Rune r = decodeRune(text, i);
    const std::string_view bytes = text.substr(i, static_cast<size_t>(r.len));
    out += bytes;
    // U+2018..U+201B count as single quotes; U+201C lies outside that range and stays single.
    const bool quoteChar = r.cp == U'\'' || (r.cp >= 0x2018 && r.cp <= 0x201B);
    // A character is doubled only where the bytes at i are valid; an invalid byte is copied once,
    // as the \xff test row shows.
    if (quoteChar && !isInvalidAt(text, i)) out += bytes;
    i += static_cast<size_t>(r.len);
  }
  return out;
}

}  // namespace oxel::computer
