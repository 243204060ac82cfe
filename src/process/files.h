// The few file operations the back ends need, apart from process start.
// One implementation file per OS (files-posix.cpp, files-win32.cpp).
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace oxel::files {

/// The system temporary directory, without a trailing separator.
std::string tempDir();

/// Creates a new file readable and writable by the owner only (0600) and
/// writes the content. Returns false, writing nothing, when anything (a
/// file, a directory or a link) already exists at the path.
Result<bool> createNewFile(const std::string& path, std::string_view content);

/// The whole content of a file.
Result<std::string> readFile(const std::string& path);

/// Deletes a file.
Status removeFile(const std::string& path);

}  // namespace oxel::files
