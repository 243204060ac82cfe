// The stop-request handler in a program of its own, for a test that sends
// it a stop request from outside (Wine turns SIGINT into Ctrl+C):
//   stopprobe MARKER   installs the handler, whose stop action appends
//                      "stop" to MARKER and takes 300 ms, then says
//                      "ready" and waits up to 20 s
#include <windows.h>

#include <fstream>
#include <string>

#include "base/stopsignals.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 64;
  const std::wstring marker = argv[1];
  oxel::stopsignals::install([marker] {
    std::ofstream(marker.c_str(), std::ios::app | std::ios::binary) << "stop\n";
    ::Sleep(300);  // a second request must wait, not run this again
  });
  DWORD n = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), "ready\n", 6, &n, nullptr);
  ::Sleep(20000);
  return 3;
}
