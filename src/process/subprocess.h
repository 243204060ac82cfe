// Child processes bound to a context: the process half of the operating-
// system layer under the back ends (files.h is the other). One
// implementation file per OS (subprocess-posix.cpp, subprocess-win32.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace oxel::process {

/// How a finished child ended.
struct Outcome {
  std::string output;    // standard output and standard error, in write
                         // order; on Windows a line that is not UTF-8 is
                         // read in the OEM code page
  bool killed = false;   // killed because the context ended, or below
  bool outputCut = false;  // its output passed the run's maximum: killed
                           // if still running, `output` holds the maximum
  int exitCode = 0;      // the full exit code when not killed
  int termSignal = 0;    // the signal that ended it otherwise (POSIX only)
};

/// Starts `program` (looked up through the executable search path) with the
/// arguments, each delivered to the child unchanged. Standard input is the
/// null device; standard output and standard error feed one buffer; the
/// server's own streams are never shared. When the context ends the child
/// and everything it started are killed. The run ends when the child exits;
/// output that a process it started keeps open is drained only briefly.
/// Output past `maxOutput` bytes kills the child and everything it started
/// (outputCut): a child that floods its pipe cannot fill the server's
/// memory. Fails only when the program cannot be started.
Result<Outcome> run(const Context& ctx, const std::string& program,
                    const std::vector<std::string>& args,
                    size_t maxOutput = SIZE_MAX);


/// A child that lives across many exchanges with its owner: its standard
/// input is a pipe the owner writes to; its standard output and standard
/// error feed one pipe the owner reads. Like run()'s children it never
/// shares the server's own streams, and a kill reaches everything it
/// started (its process group; a job object on Windows). One owner thread
/// at a time; kill() may also come from another thread.
class Child {
 public:
  /// Starts `program` (found as run() finds it) with the arguments. On
  /// Linux the child is killed when the *thread* that started it ends (the
  /// parent-death signal follows the thread): start it from a thread that
  /// lives as long as the child may. Fails only when it cannot start.
  static Result<std::unique_ptr<Child>> start(const std::string& program,
                                              const std::vector<std::string>& args);

  /// Kills it if it still runs.
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  /// Writes all the bytes to its standard input; an error once it has
  /// closed that (ended, most likely).
  Status write(std::string_view bytes);

  /// Waits until output arrives and appends what is there; false once the
  /// output has ended (the child exited, or closed both streams). When the
  /// context ends first, the context's error; the child is left as it is.
  Result<bool> read(const Context& ctx, std::string& into);

  /// Kills it and everything it started, and collects it.
  void kill();

  /// A normal end: closes its standard input, waits up to `grace` for it
  /// to exit and returns its exit code. What it started keeps running
  /// (on Windows the job stops killing on close, as after a run()). After
  /// the grace it is killed instead, and the result is empty.
  std::optional<int> finish(Clock::duration grace);

  struct Impl;

 private:
  explicit Child(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace oxel::process
