// A program that keeps running beside the server for as long as the
// server's own desktop lives (an X server, a message bus, a window
// manager): unlike a call's child it is meant to stay, and unlike a
// program started for the user it must not outlive the server.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace oxel::computer {

class DesktopProcess {
 public:
  /// Starts `program` (looked up along PATH) in a process group of its
  /// own, standard input on the null device, standard output and error
  /// appended to `logFile`, default signal state. With `reportFd` the
  /// descriptor becomes the program's descriptor 3 (for -displayfd 3 and
  /// the like); every other one is closed. The program is killed when the
  /// thread that started it ends, and so when the server dies any way at
  /// all: start it from a thread that lives as long as the server.
  static Result<DesktopProcess> start(const std::string& program,
                                      const std::vector<std::string>& args,
                                      const std::string& logFile,
                                      std::optional<int> reportFd = std::nullopt);

  DesktopProcess(DesktopProcess&& o) noexcept;
  DesktopProcess& operator=(DesktopProcess&& o) noexcept;
  DesktopProcess(const DesktopProcess&) = delete;
  DesktopProcess& operator=(const DesktopProcess&) = delete;
  /// Ends it (stop with no grace) if it still runs.
  ~DesktopProcess();

  pid_t pid() const { return pid_; }

  /// Whether it still runs; once it has ended, collects it and keeps how it
  /// ended for exitText(). Not to be called from two threads at once.
  bool running();

  /// How it ended, as "退出状态 N" or "信号 N"; empty while it runs.
  const std::string& exitText() const { return exit_; }

  /// Asks its group to end (SIGTERM), waits up to `grace`, then kills the
  /// group (SIGKILL) and collects it. Nothing when it has already ended.
  void stop(std::chrono::milliseconds grace);

 private:
  explicit DesktopProcess(pid_t pid) : pid_(pid) {}
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::string exit_;
};

}  // namespace oxel::computer
