/*
 * Runs PowerShell scripts either cold, one process per call, or warm through an InterpreterPool,
 * and maps the scripts' documented refusals to error kinds. A script refuses by printing a token
 * and exiting with that token's code. refusalOf finds the first kRefusalKinds entry that matches
 * both, and scriptOutcome makes the error carry that kind, with its own message for an elevated
 * target. ScriptRunner uses the pool when it exists and is usable, handing it the cold run as a
 * fallback. acknowledged further requires acting scripts to print lines::kActed.
 */
#include "windows/scriptrun.h"

#include <array>

#include "base/format.h"
#include "process/tempdir.h"
#include "process/winargs.h"
#include "windows/lines.h"

namespace oxel::computer {
namespace {

constexpr std::string_view kInterpreter = "powershell";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Pairs a refusal from lines.h with the error kind reported for it; several refusals share a kind.
struct RefusalKind {
  lines::Refusal refusal;
  ErrorKind kind;
};

// Order matters where entries share an exit code: kNoWindow precedes kNoProcess, so output holding
// both tokens with code 3 takes kNoWindow's detail.
constexpr std::array<RefusalKind, 9> kRefusalKinds = {{
    {lines::kNoWindow, ErrorKind::kNotFound},
    {lines::kNoProcess, ErrorKind::kNotFound},
    {lines::kChanged, ErrorKind::kChanged},
    {lines::kNoAction, ErrorKind::kUnsupported},
    {lines::kBadAction, ErrorKind::kOther},
    {lines::kActionFailed, ErrorKind::kOther},
    {lines::kNoRect, ErrorKind::kChanged},
    {lines::kTooLarge, ErrorKind::kTooLarge},
    {lines::kElevated, ErrorKind::kUnsupported},
}};

// The whole script is the single argument after -Command, so its length counts against the
// command-line limit that inlineFits checks.
std::vector<std::string> inlineArgs(const std::string& script) {
  return {"-NoProfile", "-NonInteractive", "-Command", script};
}

// The text after the token, up to the end of its line, one blank after
// the token left out.
std::string detailAfter(std::string_view text, size_t token) {
  // For example, "ERR_CHANGED element gone\r\n..." with token just past ERR_CHANGED gives "element
  // gone": the line ends at the first LF, one space is dropped, and trailing CRs go.
  std::string_view rest = text.substr(token);
  rest = rest.substr(0, rest.find('\n'));
  if (rest.starts_with(' ')) rest.remove_prefix(1);
  while (rest.ends_with('\r')) rest.remove_suffix(1);
  return std::string(rest);
}

}  // namespace

std::optional<ScriptRefusal> refusalOf(const RunOutput& out) {
  for (const auto& [refusal, kind] : kRefusalKinds) {
    // The exit code must match before the token is searched, so output that holds a token but
    // exits 0 or with another code is no refusal.
    if (out.exitCode != refusal.exitCode) continue;
    const size_t at = out.text.find(refusal.token);
    if (at == std::string::npos) continue;
    return ScriptRefusal{kind, detailAfter(out.text, at + refusal.token.size())};
  }
  return std::nullopt;
}

ErrorKind refusalKind(const RunOutput& out) {
  const auto r = refusalOf(out);
  // kOther covers both undocumented exits and a zero exit.
  return r ? r->kind : ErrorKind::kOther;
}

Error errElevatedTarget() {
  return Error(
      "目标窗口属于以更高权限（如管理员身份）运行的程序，Windows 会静默丢弃发给它的输入，"
      "因此没有发送任何输入；请以相同权限运行本服务，或操作其他窗口",
      ErrorKind::kUnsupported);
}

Result<std::string> scriptOutcome(Result<RunOutput> run) {
  const std::string program(kInterpreter);
  // The elevated refusal gets its own explanatory message. Checking the exit code as well keeps
  // kNoAction, which is also kUnsupported, out of this branch.
  if (run && refusalOf(*run) && refusalOf(*run)->kind == ErrorKind::kUnsupported &&
      run->exitCode == lines::kElevated.exitCode) {
    return fail(errElevatedTarget());
  }
  // Any other non-zero exit becomes exitFailure with the refusal's kind, so requireSuccess sees
  // only a failed run, which it passes through, or a zero exit.
  if (run && run->exitCode != 0) {
    return fail(exitFailure(program, *run, refusalKind(*run)));
  }
  return requireSuccess(program, std::move(run));
}

Result<std::string> acknowledged(Result<std::string> out) {
  // An earlier error passes through untouched.
  if (!out) return out;
  std::string rest;
  bool seen = false;
  for (std::string_view line : split(*out, "\n")) {
    while (line.ends_with('\r')) line.remove_suffix(1);
    // Only the first line equal to lines::kActed after trimming is removed, and a later copy
    // stays. The other lines are rejoined with LF, their trailing CRs dropped.
    if (!seen && trimSpace(line) == lines::kActed) {
      seen = true;
      continue;
    }
    if (!rest.empty()) rest += '\n';
    rest += line;
  }
  if (!seen) return fail(errSilentInterpreter(*out));
  return std::string(trimSpace(rest));
}

Error errSilentInterpreter(const std::string& output) {
  return Error(cat("PowerShell 解释器 ", interpreterPath(),
                   " 结束时没有确认已执行动作，动作可能并未发生（输出: ", output, "）"));
}

bool inlineFits(const std::string& script) {
  return winargs::argsFit(inlineArgs(script));
}

bool fileArgsFit(const std::vector<std::string>& args) {
  const std::vector<std::string>& cmd = psFileCommand();
  // The program name is left out, as in runScriptAt's arguments; the options, a temporary path and
  // the arguments are measured together.
  std::vector<std::string> all(cmd.begin() + 1, cmd.end());
  all.push_back(tempFile("ps1"));  // as long as the script's own name
  all.insert(all.end(), args.begin(), args.end());
  return winargs::argsFit(all);
}

ScriptRunner::ScriptRunner(ScriptMode mode, InterpreterStarter start, PoolLimits limits) {
  // Only kWarm creates the pool. A cold runner keeps pool_ null, and every run method then runs
  // cold.
  if (mode == ScriptMode::kWarm) {
    pool_ = std::make_unique<InterpreterPool>(std::move(start), limits);
  }
}

void ScriptRunner::shutdown() {
  // The pool is shut down first, then the process's temporary folder is removed along with any
  // script files still in it.
  if (pool_) pool_->shutdown();
  tempdir::removeOwn();
}

Result<std::string> ScriptRunner::actInline(const Context& ctx, const std::string& script) {
  return acknowledged(runInline(ctx, script));
}

Result<std::string> ScriptRunner::runInline(const Context& ctx, const std::string& script) {
  const std::string program(kInterpreter);
  // The same inline command serves both the cold path and the pool's fallback.
  auto cold = [&] { return runWithLimit(ctx, kRunLimit, program, inlineArgs(script)); };
  if (pool_) {
    // A pool refusal ends the call without a cold run.
    if (auto refusal = pool_->refusal()) return fail(std::move(*refusal));
  }
  // A cold runner, or a pool that reports done, runs the script inline, where runWithLimit does
  // the NUL check.
  if (!pool_ || pool_->done()) return scriptOutcome(cold());
  // On the warm path the script travels in a file, not as an argument, so it is checked here.
  if (auto st = refuseNul(script); !st) return fail(st.error());
  // A warm interpreter runs files only: `exit` in a text it ran as a
  // command would end the interpreter itself. The byte-order mark: Windows
  // PowerShell reads a file without one in the ANSI code page, and a
  // command text may hold any character (a clipboard text, keys to send).
  const std::string text = cat(kUtf8Bom, script);
  return scriptOutcome(withScriptFile(".ps1", text, [&](const std::string& path) {
    // Each warm run gets the inline limit, the path with no arguments, and false, so its
    // interpreter stays for later calls.
    return pool_->run(ctx.withTimeout(kRunLimit), {path, {}, false}, cold);
  }));
}

Result<std::string> ScriptRunner::runScriptFile(const Context& ctx, Clock::duration limit,
                                                std::string_view script,
                                                const std::vector<std::string>& args,
                                                AfterRun after) {
  return scriptOutcome(runFile(ctx, limit, script, args, after));
}

Result<RunOutput> ScriptRunner::runFile(const Context& ctx, Clock::duration limit,
                                        std::string_view script,
                                        const std::vector<std::string>& args,
                                        AfterRun after) {
  return withScriptFile(".ps1", script, [&](const std::string& path) {
    // The script is written as given, without the byte-order mark that runInline adds.
    auto cold = [&] { return runScriptAt(ctx, limit, psFileCommand(), path, args); };
    if (!pool_) return cold();
    // kRetire makes the pool let this interpreter go after the run; the pool run and the cold
    // fallback use the same path and arguments.
    const PoolRun run{path, args, after == AfterRun::kRetire};
    return pool_->run(ctx.withTimeout(limit), run, cold);
  });
}

}  // namespace oxel::computer
