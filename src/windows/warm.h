// A warm interpreter: one long-lived PowerShell running scripts/host.ps1,
// which runs script files one at a time as hostframe.h requests them.
// Each script runs in a scope of its own (its variables, functions and
// error preference end with it); the classes the scripts declare are
// compiled once per interpreter; UTF-8 output and the DPI switch are set
// at its start.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "process/subprocess.h"
#include "windows/pool.h"

namespace oxel::computer {

/// How long an interpreter may take to start and pass its self-test.
inline constexpr std::chrono::seconds kWarmStartLimit{60};

/// The host script the interpreter is started with.
std::string hostScript();

/// The interpreter command of a warm interpreter (program first).
std::vector<std::string> hostCommand();

/// Whether the self-test's output and exit code are what a usable
/// interpreter prints.
bool selfTestPassed(const RunOutput& out);

class WarmInterpreter final : public Interpreter {
 public:
  /// Starts the interpreter of hostCommand() and runs the self-test twice
  /// (the second run shows the first left nothing behind); an error when
  /// it cannot start or the self-test fails, of the kind kUnsupported when
  /// the self-test printed nothing (the pool runs no cold scripts then).
  static Result<std::unique_ptr<Interpreter>> start(const Context& ctx);

  Result<RunOutput> run(const Context& ctx, const std::string& path,
                        const std::vector<std::string>& args) override;
  bool usable() const override { return usable_; }
  int64_t memoryBytes() const override { return memory_; }
  void end() override;

 private:
  explicit WarmInterpreter(std::unique_ptr<process::Child> child)
      : child_(std::move(child)) {}

  enum class OnContextEnd { kKill, kLetGo };
  Result<RunOutput> exchange(const Context& ctx, const std::string& path,
                             const std::vector<std::string>& args, OnContextEnd onEnd);

  // The run's end when the interpreter stops answering.
  Result<RunOutput> ended(std::string reply);

  std::unique_ptr<process::Child> child_;
  bool usable_ = true;
  int64_t memory_ = 0;
};

}  // namespace oxel::computer
