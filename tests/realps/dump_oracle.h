// The element dump as the interpreted walk printed it (oracle/dump_walk.ps1),
// built as the back end builds its scripts: the rows the compiled dump is
// held to, and the path it is timed against.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "windows/pstext.h"

namespace oxel::realps {

/// The oracle's script text; empty when its file cannot be read.
inline std::string walkDumpScript() {
  std::ifstream in(OXEL_REALPS_SOURCE "/oracle/dump_walk.ps1", std::ios::binary);
  if (!in) return "";
  std::ostringstream file;
  file << in.rdbuf();
  std::string text = file.str();
  if (text.ends_with('\n')) text.pop_back();  // as embed.cmake reads a script file
  namespace scripts = computer::scripts;
  return scripts::build(scripts::fill(text, scripts::rowSlots()), "OxelDpi");
}

}  // namespace oxel::realps
