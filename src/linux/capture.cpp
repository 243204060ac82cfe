#include "linux/linux_platform.h"

namespace oxel::computer {

Result<std::string> linuxPlatform::Screenshot(const Context&, std::optional<int64_t>) { return fail("not implemented yet"); }

Result<std::string> linuxPlatform::ScreenshotWindow(const Context&, int64_t) { return fail("not implemented yet"); }

}  // namespace oxel::computer
