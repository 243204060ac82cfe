// How the program runs its scripts: warm in the program users get; cold in
// a test build of it (oxel-computer-cold), which the suites also run so
// that both paths stay the same. Chosen by the file the build links in.
#pragma once

#include "windows/scriptrun.h"

namespace oxel::computer {

extern const ScriptMode kProgramScripts;

}  // namespace oxel::computer
