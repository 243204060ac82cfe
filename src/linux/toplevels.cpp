#include "linux/toplevels.h"

namespace oxel::computer::x11 {

Result<std::vector<TopLevel>> topLevels(const Connection&) {
  return fail("not implemented yet");
}

::Window activeWindow(const Connection&) { return 0; }

Status activate(const Connection&, ::Window) { return fail("not implemented yet"); }

}  // namespace oxel::computer::x11
