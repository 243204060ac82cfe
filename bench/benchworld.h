// The desktop the PowerShell benchmarks run against in the real-PowerShell
// stage's stand-ins (tests/realps): one window "Bench" of the process
// "benchapp" holding an edit field "field" first, then 20 groups of 20
// buttons (more than the 300 rows a snapshot holds); and how a benchmark
// points the real interpreter at a world.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "world.h"

namespace oxel::bench {

inline std::string world() {
  std::string kids =
      R"({"id":"edit","type":"Edit","name":"field","value":"","rect":[10,10,200,20],"patterns":["Value"]})";
  for (int g = 0; g < 20; ++g) {
    std::string buttons;
    for (int b = 0; b < 20; ++b) {
      buttons += std::string(b ? "," : "") + R"({"type":"Button","name":"b)" + std::to_string(g) +
                 "-" + std::to_string(b) + R"(","rect":[10,10,20,20],"patterns":["Invoke"]})";
    }
    kids += R"(,{"type":"Group","name":"g)" + std::to_string(g) +
            R"(","rect":[0,0,100,100],"children":[)" + buttons + "]}";
  }
  return R"({"displays":[{"name":"\\\\.\\DISPLAY1","x":0,"y":0,"w":1920,"h":1080,"primary":true}],)"
         R"("cursor":[0,0],"foreground":1001,"windows":[{"id":"bench","hwnd":1001,)"
         R"("pid":"$PID:benchapp","type":"Window","name":"Bench","rect":[0,0,800,600],"children":[)" +
         kids + "]}]}";
}

/// Sets the environment the programs and interpreters started from here
/// run in: the real interpreter and the world's own commands first on
/// PATH, temporary files under `dir`/tmp, the world and its log. Returns
/// the PATH it replaced.
inline std::string useWorld(const realps::World& w, const std::filesystem::path& dir) {
  const char* path = std::getenv("PATH");
  const std::string old = path != nullptr ? path : "/usr/bin:/bin";
  ::setenv("PATH", (std::string(OXEL_REALPS_BIN) + ":" + w.bin().string() + ":" + old).c_str(), 1);
  ::setenv("TMPDIR", (dir / "tmp").c_str(), 1);
  ::setenv("OXEL_WORLD", w.file().c_str(), 1);
  ::setenv("OXEL_WORLD_LOG", w.logFile().c_str(), 1);
  return old;
}

}  // namespace oxel::bench
