// The ground a test of the built program stands on: a folder of its own
// holding the fake interpreter's desktop state, its log and the temporary
// folder the program writes into, with the environment pointed at them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/program.h"

namespace oxel::e2e {

/// The whole content of a file (empty when it cannot be read).
std::string slurp(const std::filesystem::path& p);

/// The program to drive (support/program.h).
using testsupport::programUnderTest;

/// A fresh folder named for the running test, removed again at the end.
/// While it lives, the fake interpreter comes first on PATH and reads its
/// desktop from `state`, logs to `log`, and TMPDIR is `tmp` inside it.
class FakeDesktop {
 public:
  FakeDesktop(std::string_view prefix, std::string_view state);
  ~FakeDesktop();
  FakeDesktop(const FakeDesktop&) = delete;
  FakeDesktop& operator=(const FakeDesktop&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  /// The fake's log, one entry a line (empty lines left out).
  std::vector<std::string> logLines() const;

 private:
  std::filesystem::path dir_;
};

}  // namespace oxel::e2e
