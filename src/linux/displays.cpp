#include "linux/linux_platform.h"

namespace oxel::computer {

Result<std::vector<Display>> linuxPlatform::Displays(const Context&) { return fail("not implemented yet"); }

Result<ScreenDims> linuxPlatform::ScreenSize(const Context&, std::optional<int64_t>) { return fail("not implemented yet"); }

}  // namespace oxel::computer
