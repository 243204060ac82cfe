// The oxel-computer console program.
#include <string>
#include <vector>

#include "app/entry.h"
#include "app/backend.h"
#include "base/sysio.h"

int main(int argc, char** argv) {
  oxel::sysio::init();
  // argv[0], the program name, is left out since runMain takes only the arguments after it.
  std::vector<std::string> args(argv + 1, argv + argc);
  return oxel::app::runMain(args, oxel::app::newProgramBackEnd,
                              oxel::app::programOwnDesktop());
}
