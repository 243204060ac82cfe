// The temporary files of the process: every one lives in a folder of the
// process's own, "oxel-<pid>-<16 hex digits>" in the system temporary
// directory, open to this user only and held while the process lives. The
// folder goes at the program's end; one left by a process killed outright
// is removed by the next process that makes its own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace oxel::tempdir {

/// The process's own folder, made on first use, and made anew when the
/// system temporary directory changed or the folder is gone. Making it
/// first removes the folders that ended processes left there
/// (removeAbandoned).
Result<std::string> own();

/// Removes the own folder with all it holds, at the program's end; a later
/// own() makes a new one.
void removeOwn();

/// Removes the folders in `parent` named as own() names them whose process
/// has ended (files::takeAbandonedDir); returns how many went.
int removeAbandoned(const std::string& parent);

/// Creates a new file with the content in the own folder, only for this
/// user and never over an existing file or link: each name from `nextName`
/// is tried until one is free (a taken name is skipped); returns its path.
Result<std::string> createFreshFile(const std::function<std::string()>& nextName,
                                    std::string_view content);

/// createFreshFile() under the names "oxel-computer-<ns><ext>".
Result<std::string> writeTempFile(std::string_view ext, std::string_view content);

/// A path "oxel-computer-<ns>.<ext>" in the own folder; the file is not
/// created. No two calls in the process get the same name. Without an own
/// folder, a path whose creation fails.
std::string tempFile(std::string_view ext);

/// A nanosecond wall-clock value that no earlier call in the process got.
int64_t uniqueNanos();

/// Removes a file when the scope ends, on every way out; a failed removal
/// is ignored.
class RemoveOnExit {
 public:
  explicit RemoveOnExit(std::string path) : path_(std::move(path)) {}
  ~RemoveOnExit();
  RemoveOnExit(const RemoveOnExit&) = delete;
  RemoveOnExit& operator=(const RemoveOnExit&) = delete;

 private:
  std::string path_;
};

}  // namespace oxel::tempdir
