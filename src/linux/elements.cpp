#include "linux/linux_platform.h"

namespace oxel::computer {

Result<std::vector<WinInfo>> linuxPlatform::AppWindows(const Context&, int64_t) { return fail("not implemented yet"); }

Result<NodeList> linuxPlatform::DumpElements(const Context&, int64_t, int64_t) { return fail("not implemented yet"); }

Result<ElemActionResult> linuxPlatform::ElementAction(const Context&, int64_t, std::string_view, std::string_view, std::string_view, std::string_view, std::string_view) { return fail("not implemented yet"); }

}  // namespace oxel::computer
