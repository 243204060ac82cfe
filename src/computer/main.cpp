// The oxel-computer console program.
#include <string>
#include <vector>

#include "computer/entry.h"
#include "computer/backend.h"
#include "base/sysio.h"

int main(int argc, char** argv) {
  oxel::sysio::init();
  std::vector<std::string> args(argv + 1, argv + argc);
  return oxel::computer::runMain(args, oxel::computer::newProgramBackEnd);
}
