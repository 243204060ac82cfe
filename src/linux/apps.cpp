#include "linux/linux_platform.h"

namespace oxel::computer {

Result<std::vector<AppInfo>> linuxPlatform::Apps(const Context&) { return fail("not implemented yet"); }

Status linuxPlatform::ActivateApp(const Context&, std::string_view) { return fail("not implemented yet"); }

}  // namespace oxel::computer
