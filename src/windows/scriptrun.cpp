#include "windows/scriptrun.h"

#include <array>

#include "process/winargs.h"
#include "windows/lines.h"

namespace oxel::computer {
namespace {

constexpr std::string_view kInterpreter = "powershell";

struct RefusalKind {
  lines::Refusal refusal;
  ErrorKind kind;
};

constexpr std::array<RefusalKind, 7> kRefusalKinds = {{
    {lines::kNoWindow, ErrorKind::kNotFound},
    {lines::kNoProcess, ErrorKind::kNotFound},
    {lines::kChanged, ErrorKind::kChanged},
    {lines::kNoAction, ErrorKind::kUnsupported},
    {lines::kBadAction, ErrorKind::kOther},
    {lines::kActionFailed, ErrorKind::kOther},
    {lines::kNoRect, ErrorKind::kUnsupported},
}};

std::vector<std::string> inlineArgs(const std::string& script) {
  return {"-NoProfile", "-NonInteractive", "-Command", script};
}

}  // namespace

ErrorKind refusalKind(const RunOutput& out) {
  for (const auto& [refusal, kind] : kRefusalKinds) {
    if (out.exitCode == refusal.exitCode &&
        out.text.find(refusal.token) != std::string::npos) {
      return kind;
    }
  }
  return ErrorKind::kOther;
}

Result<std::string> scriptOutcome(Result<RunOutput> run) {
  const std::string program(kInterpreter);
  if (run && run->exitCode != 0) {
    return fail(exitFailure(program, *run, refusalKind(*run)));
  }
  return requireSuccess(program, std::move(run));
}

bool inlineFits(const std::string& script) {
  return winargs::argsFit(inlineArgs(script));
}

bool fileArgsFit(const std::vector<std::string>& args) {
  const std::vector<std::string>& cmd = psFileCommand();
  std::vector<std::string> all(cmd.begin() + 1, cmd.end());
  all.push_back(tempFile("ps1"));  // as long as the script's own name
  all.insert(all.end(), args.begin(), args.end());
  return winargs::argsFit(all);
}

Result<std::string> runInline(const Context& ctx, const std::string& script) {
  return scriptOutcome(runWithLimit(ctx, kRunLimit, std::string(kInterpreter),
                                    inlineArgs(script)));
}

Result<std::string> runScriptFile(const Context& ctx, Clock::duration limit,
                                  std::string_view script,
                                  const std::vector<std::string>& args) {
  return scriptOutcome(runScript(ctx, limit, psFileCommand(), ".ps1", script, args));
}

}  // namespace oxel::computer
