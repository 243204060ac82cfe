#include "computer/scriptmode.h"

namespace oxel::computer {

const ScriptMode kProgramScripts = ScriptMode::kWarm;

}  // namespace oxel::computer
