#include "linux/linux_platform.h"

namespace oxel::computer {

Result<std::string> linuxPlatform::ClipboardGet(const Context&) { return fail("not implemented yet"); }

Status linuxPlatform::ClipboardSet(const Context&, std::string_view) { return fail("not implemented yet"); }

}  // namespace oxel::computer
