// The program a program-level test drives: the build's oxel-computer, its
// cold test build when the test runs with OXEL_TEST_SCRIPTS=cold (ctest
// runs these suites both ways), or OXEL_E2E_PROGRAM when that is set (the
// Windows stage points it at the .exe). The build defines OXEL_PROGRAM and
// OXEL_PROGRAM_COLD.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

namespace oxel::testsupport {

inline bool coldScripts() {
  const char* m = std::getenv("OXEL_TEST_SCRIPTS");
  return m != nullptr && std::string_view(m) == "cold";
}

inline std::string programUnderTest() {
  if (const char* program = std::getenv("OXEL_E2E_PROGRAM")) return program;
  return coldScripts() ? OXEL_PROGRAM_COLD : OXEL_PROGRAM;
}

}  // namespace oxel::testsupport
