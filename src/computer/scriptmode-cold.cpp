#include "computer/scriptmode.h"

namespace oxel::computer {

// Every script in an interpreter of its own, for the suites' second run.
const ScriptMode kProgramScripts = ScriptMode::kCold;

}  // namespace oxel::computer
