#include "linux/linux_platform.h"

namespace oxel::computer {

Status linuxPlatform::Click(const Context&, int64_t, int64_t, std::string_view, int64_t) { return fail("not implemented yet"); }

Status linuxPlatform::Drag(const Context&, int64_t, int64_t, int64_t, int64_t) { return fail("not implemented yet"); }

Status linuxPlatform::Scroll(const Context&, int64_t, int64_t, bool, std::string_view, int64_t) { return fail("not implemented yet"); }

}  // namespace oxel::computer
