// The X11 program a desktop test drives: OXEL_X11_PROGRAM from the
// environment when set (the desktop stage points one tree's test programs
// at another tree's optimised program), else the program of the test's own
// build, whose path the build defines as OXEL_X11_PROGRAM.
#pragma once

#include <cstdlib>
#include <string>

namespace oxel::desktoptest {

inline std::string x11Program() {
  if (const char* program = std::getenv("OXEL_X11_PROGRAM"); program && *program) return program;
  return OXEL_X11_PROGRAM;
}

}  // namespace oxel::desktoptest
