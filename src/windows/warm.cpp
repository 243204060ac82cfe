#include "windows/warm.h"

#include "base/format.h"
#include "base/heap.h"
#include "base/sysio.h"
#include "process/files.h"
#include "windows/hostframe.h"
#include "windows/pstext.h"

namespace oxel::computer {
namespace {

constexpr std::string_view kProgram = "powershell";
// A reply past this many bytes gets room for the longest one allowed: the
// cap and the one read that passes it.
constexpr size_t kLongReply = size_t{1} << 20;
constexpr size_t kReplyRoom = kMaxScriptOutput + (size_t{64} << 10) + 1;
// An interpreter that is asked to end exits at once; this is its grace.
constexpr auto kEndGrace = std::chrono::seconds(5);

// A tag no script output can know: 128 random bits.
Result<std::string> newTag() {
  auto bytes = sysio::randomBytes(16);
  if (!bytes) return fail(bytes.error());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string tag = "oxel-";
  for (unsigned char b : *bytes) {
    tag += kHex[b >> 4];
    tag += kHex[b & 15];
  }
  return tag;
}

std::string trimmed(std::string_view s) { return std::string(trimSpace(s)); }

// An interpreter that printed nothing at all ran nothing: a stub, say, that
// exits 0 silently. Cold runs of it would run nothing either.
Error selfTestFailure(const RunOutput& out) {
  if (out.text.empty()) {
    return Error(cat("PowerShell 解释器 ", interpreterPath(), " 运行自检时什么也没有输出（退出码 ",
                     out.exitCode, "）：它没有运行脚本"),
                 ErrorKind::kUnsupported);
  }
  return Error(cat("self-test: exit status ", out.exitCode, "（输出: ", out.text, "）"));
}

}  // namespace

std::string hostScript() { return scripts::build(ps1::kHost, "OxelDpi"); }

std::vector<std::string> hostCommand() {
  return {std::string(kProgram), "-NoProfile", "-NonInteractive", "-ExecutionPolicy",
          "Bypass", "-Command", hostScript()};
}

bool selfTestPassed(const RunOutput& out) {
  if (out.exitCode != hostframe::kSelfTestExit) return false;
  std::string got = out.text;
  std::erase(got, '\r');  // line ends as the interpreter writes them
  for (std::string_view apartment : {"STA", "none"}) {
    std::string want;
    for (const std::string& line : hostframe::selfTestLines(apartment)) {
      want += want.empty() ? line : "\n" + line;
    }
    if (got == want) return true;
  }
  return false;
}

Result<std::unique_ptr<Interpreter>> WarmInterpreter::start(const Context& life) {
  const std::vector<std::string> cmd = hostCommand();
  auto child = process::Child::start(locatedProgram(cmd.front()),
                                     {cmd.begin() + 1, cmd.end()});
  if (!child) return fail(child.error());
  std::unique_ptr<WarmInterpreter> w(new WarmInterpreter(std::move(*child)));
  auto path = writeTempFile(".ps1", ps1::kSelftest);
  if (!path) return fail(path.error());
  RemoveOnExit cleanup{*path};
  const Context ctx = life.withTimeout(kWarmStartLimit);
  for (int i = 0; i < 2; ++i) {
    auto out = w->exchange(ctx, *path, {std::string(hostframe::kSelfTestProbe)},
                           OnContextEnd::kLetGo);
    if (!out) return fail(out.error());
    if (!selfTestPassed(*out)) {
      w->end();  // normally, so that it removes its own files
      return fail(selfTestFailure(*out));
    }
  }
  return std::unique_ptr<Interpreter>(std::move(w));
}

Result<RunOutput> WarmInterpreter::run(const Context& ctx, const std::string& path,
                                       const std::vector<std::string>& args) {
  return exchange(ctx, path, args, OnContextEnd::kKill);
}

Result<RunOutput> WarmInterpreter::exchange(const Context& ctx, const std::string& path,
                                            const std::vector<std::string>& args,
                                            OnContextEnd onEnd) {
  const std::string program(kProgram);
  if (!usable_) return fail(runFailure(program, Error("interpreter ended"), ""));
  if (auto st = refuseNul(args); !st) return fail(st.error());
  auto tag = newTag();
  if (!tag) return fail(runFailure(program, tag.error(), ""));
  if (auto st = child_->write(hostframe::writeRequest({*tag, path, args})); !st) {
    return ended("");
  }
  std::string reply;
  hostframe::EndFinder finder(*tag);
  for (;;) {
    if (auto end = finder.find(reply)) {
      memory_ = end->memoryBytes;
      // Ended within the last read past the cap: refused as a cold run's
      // would be, though the interpreter itself is fine.
      if (end->outputSize > kMaxScriptOutput) return fail(outputTooLarge(program));
      return RunOutput{trimmed(std::string_view(reply).substr(0, end->outputSize)),
                       end->exitCode};
    }
    if (reply.size() > kMaxScriptOutput) {
      // A flood: the rest of it, still in the pipe, would read as the
      // next script's output. The interpreter goes, as a cold run would.
      child_->kill();
      usable_ = false;
      std::string().swap(reply);
      heap::release();
      return fail(outputTooLarge(program));
    }
    // Past a MiB, room for the longest reply at once: growing by doubling
    // would hold the old copy and the new one together near the cap.
    if (reply.size() > kLongReply && reply.capacity() < kReplyRoom) reply.reserve(kReplyRoom);
    auto more = child_->read(ctx, reply);
    if (!more) {
      // A call past its limit or cancelled: killed with all it started, as
      // a cold run would be. A start past its limit: let go normally, so
      // that the interpreter removes its own files (.NET's pipes) on its
      // way. A start cancelled (the program is stopping): killed too, as a
      // stop must not wait out the grace of an interpreter that may never
      // read its input.
      if (onEnd == OnContextEnd::kKill || more.error().is(ErrorKind::kCancelled)) {
        child_->kill();
      } else {
        (void)child_->finish(kEndGrace);
      }
      usable_ = false;
      return fail(runFailure(program, std::move(more.error()), trimmed(reply)));
    }
    if (!*more) return ended(std::move(reply));
  }
}

Result<RunOutput> WarmInterpreter::ended(std::string reply) {
  // The script ended the interpreter itself (an exit of the process, a
  // crash): its exit status stands as a cold run's would.
  usable_ = false;
  const std::optional<int> code = child_->finish(kEndGrace);
  if (code) return RunOutput{trimmed(reply), *code};
  return fail(runFailure(std::string(kProgram), Error("killed"), trimmed(reply)));
}

void WarmInterpreter::end() {
  if (!usable_) return;
  usable_ = false;
  (void)child_->finish(kEndGrace);
}

}  // namespace oxel::computer
