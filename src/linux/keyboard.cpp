#include "linux/linux_platform.h"

namespace oxel::computer {

Status linuxPlatform::Key(const Context&, std::string_view) { return fail("not implemented yet"); }

Status linuxPlatform::Type(const Context&, std::string_view) { return fail("not implemented yet"); }

}  // namespace oxel::computer
