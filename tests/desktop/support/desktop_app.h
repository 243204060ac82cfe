// What tests on the live desktop share: starting a program for the length
// of a test, waiting for an effect that arrives asynchronously, and where
// the test applications are.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace oxel::desktoptest {

/// A program started for a test in a process group of its own; the group
/// is killed when the value ends.
class App {
 public:
  /// Starts argv[0] (looked up on PATH) with the rest as arguments; aborts
  /// the test program when it cannot start.
  explicit App(std::vector<std::string> argv);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  pid_t pid() const { return pid_; }
  /// Whether it still runs (it has not exited).
  bool running() const;

 private:
  pid_t pid_ = -1;
};

/// Calls `check` every 20 ms until it returns true or `limit` passes;
/// returns its last answer. Actions on the desktop take effect
/// asynchronously: tests wait for the effect rather than sleep.
bool eventually(const std::function<bool()>& check,
                std::chrono::milliseconds limit = std::chrono::seconds(10));

/// The test application of this project (tests/desktop/app), built with
/// the tests.
std::string testAppPath();

/// The lines of a file (empty when it does not exist).
std::vector<std::string> fileLines(const std::string& path);

}  // namespace oxel::desktoptest
