// The few file operations the back ends need, apart from process start.
// One implementation file per OS (files-posix.cpp, files-win32.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace oxel::files {

/// The system temporary directory, without a trailing separator. On
/// Windows, where a reduced environment (no TMP, TEMP or USERPROFILE)
/// makes the system name its own Windows folder, which a user cannot
/// write, the user's local application-data Temp folder instead.
std::string tempDir();

/// The system's own copy of a program, for a process whose executable
/// search path lacks the program (a host passed a reduced environment):
/// the file at `relative` under the system folder (GetSystemDirectoryW)
/// when `name` is not found through PATH and that file exists. Never on
/// POSIX, where the search path is the whole story.
std::optional<std::string> systemFallback(std::string_view name,
                                          std::string_view relative);

/// Creates a new file readable and writable by the owner only (0600) and
/// writes the content. Returns false, writing nothing, when anything (a
/// file, a directory or a link) already exists at the path.
Result<bool> createNewFile(const std::string& path, std::string_view content);

/// An open file, closed when the last copy is dropped.
using Held = std::shared_ptr<void>;

/// Opens an existing file for reading and keeps it open, shared for
/// reading only: while it is held nobody can write, replace or delete the
/// file (Windows). On POSIX, where an owner-only file in a sticky temporary
/// folder cannot be replaced by others, it holds nothing.
Result<Held> holdForReading(const std::string& path);

/// This process's number.
int64_t processId();

/// Creates a new folder only the owner can enter (0700; on Windows the
/// per-user temporary folder's own ACL) and holds it for as long as the
/// hold is kept: until then takeAbandonedDir() cannot take it, even from
/// another process. Empty, creating nothing, when anything exists at the
/// path or another process took the folder the moment it was made.
Result<std::optional<Held>> createHeldDir(const std::string& path);

/// The hold of a folder made by createHeldDir() whose process has ended
/// (the system dropped its hold): the caller may remove the folder then.
/// Empty while its process (`pid`) runs, for anything that is not a folder
/// of this user, and whenever that cannot be told.
std::optional<Held> takeAbandonedDir(const std::string& path, int64_t pid);

/// Removes a folder with all it holds; links are removed, not followed.
Status removeTree(const std::string& path);

/// The whole content of a file.
Result<std::string> readFile(const std::string& path);

/// Deletes a file.
Status removeFile(const std::string& path);

}  // namespace oxel::files
