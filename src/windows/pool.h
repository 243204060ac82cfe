// A small pool of warm interpreters: each runs one script at a time and is
// reused by later calls, which then skip the interpreter's start and the
// compiling of the classes the scripts declare. Interpreters start on
// first use, from one long-lived keeper thread (on Linux a child dies with
// the thread that started it), and when one cannot start, or fails its
// self-test, the pool is done for good: every later call runs cold. An
// interpreter that runs no scripts at all (its start fails with
// kUnsupported) is not worth a cold run either: every later call fails.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "windows/runner.h"

namespace oxel::computer {

/// One warm interpreter, as the pool sees it.
class Interpreter {
 public:
  virtual ~Interpreter() = default;

  /// Runs the script file with its arguments under the context (the
  /// caller's limit already applied). A run that did not finish by itself
  /// (the context ended, the interpreter died) is an error worded as a
  /// cold run's; the interpreter is then unusable.
  virtual Result<RunOutput> run(const Context& ctx, const std::string& path,
                                const std::vector<std::string>& args) = 0;

  /// False once a run killed it or it ended.
  virtual bool usable() const = 0;

  /// Its memory as of its last run, in bytes.
  virtual int64_t memoryBytes() const = 0;

  /// Ends it normally: what its scripts started keeps running.
  virtual void end() = 0;
};

/// Starts an interpreter and checks it, giving up when the context ends;
/// an error when either fails, of the kind kUnsupported when the
/// interpreter showed no sign of running scripts (cold runs of it would
/// not either).
using InterpreterStarter =
    std::function<Result<std::unique_ptr<Interpreter>>(const Context& ctx)>;

struct PoolLimits {
  size_t maxInterpreters = 8;  // at once; calls beyond wait their turn
  int maxScripts = 200;        // then it is replaced
  int64_t maxMemoryBytes = int64_t{300} << 20;  // passed: it is replaced
  Clock::duration idleEnd = std::chrono::minutes(5);
};

/// What a script run through the pool asks besides its file.
struct PoolRun {
  std::string path;
  std::vector<std::string> args;
  /// The script may start programs meant to outlive it (activation): its
  /// interpreter ends normally after it, as a cold one would, rather than
  /// being killed with them later.
  bool retireAfter = false;
};

class InterpreterPool {
 public:
  InterpreterPool(InterpreterStarter start, PoolLimits limits = {});
  /// shutdown().
  ~InterpreterPool();
  InterpreterPool(const InterpreterPool&) = delete;
  InterpreterPool& operator=(const InterpreterPool&) = delete;

  /// How a call runs when no warm interpreter serves it.
  using ColdRun = std::function<Result<RunOutput>()>;

  /// Runs the script in a warm interpreter under the context, whose
  /// deadline also bounds the wait when all are busy. Runs `cold` instead
  /// when the pool is done, or when none is free and one is (or is being)
  /// started for later calls; fails with refusal() when there is one.
  Result<RunOutput> run(const Context& ctx, const PoolRun& r, const ColdRun& cold);

  /// Starts one interpreter if none is alive and waits until one is free;
  /// false when none became free before the context ended or the pool
  /// gave up. For tests and benchmarks, which want the warm path at once.
  bool warmUp(const Context& ctx);

  /// For the program's end: gives up a start under way (its files go with
  /// it), ends the idle interpreters normally and waits for that; a busy
  /// one ends when its call gives it back. Later calls run cold.
  void shutdown();

  /// How many interpreters are alive (idle, busy or starting).
  size_t alive() const;
  /// Whether the pool gave up (a start or self-test failed) or was shut
  /// down: every call runs cold.
  bool done() const;
  /// The start failure of kUnsupported, once one happened: the
  /// interpreter runs no scripts, and every call fails with it.
  std::optional<Error> refusal() const;

 private:
  struct Idle {
    std::unique_ptr<Interpreter> interp;
    int scripts = 0;
    Clock::time_point since;
  };
  struct Lease {
    std::unique_ptr<Interpreter> interp;
    int scripts = 0;
  };

  // A lease; empty for a cold run; an error when the wait ran out.
  std::optional<Result<Lease>> acquire(const Context& ctx);
  // With the lock held. Returns an interpreter the caller must end, once
  // the keeper is gone.
  std::unique_ptr<Interpreter> giveBack(Lease lease, bool retire);
  void startKeeper();
  void want(std::unique_lock<std::mutex>& lock);
  void waitTurn(std::unique_lock<std::mutex>& lock, const Context& ctx);
  void keep();
  void startOne(std::unique_lock<std::mutex>& lock);
  void endExpired(std::unique_lock<std::mutex>& lock);

  InterpreterStarter start_;
  const PoolLimits limits_;
  const Context life_ = Context::background().withCancel();  // of the starts
  mutable std::mutex mu_;
  std::condition_variable changed_;  // for callers waiting for a turn
  std::condition_variable keeperWake_;
  std::vector<Idle> idle_;           // most recently used last
  std::vector<std::unique_ptr<Interpreter>> toEnd_;
  size_t alive_ = 0;         // idle, busy, starting or being ended
  size_t calls_ = 0;         // calls in run(), warm or cold
  size_t startsWanted_ = 0;  // starts the keeper has not taken up yet
  bool done_ = false;
  std::optional<Error> refusal_;
  bool stopping_ = false;
  std::thread keeper_;
};

}  // namespace oxel::computer
