// The oxel-computer console program on Windows: the arguments arrive as
// UTF-16 (wmain) and go on as UTF-8 like everywhere else.
#include <string>
#include <vector>

#include "app/entry.h"
#include "app/backend.h"
#include "base/sysio.h"
#include "base/win32util.h"

int wmain(int argc, wchar_t** argv) {
  oxel::sysio::init();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(oxel::win32::narrow(argv[i]));
  return oxel::app::runMain(args, oxel::app::newProgramBackEnd,
                              oxel::app::programOwnDesktop());
}
