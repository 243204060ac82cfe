// Applications and clipboard: the application list, activation, a
// process's window list and the clipboard (scripts/apps.ps1,
// activate.ps1, window_list.ps1, clipboard_*.ps1), and the parsers of the
// application and window lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "computer/platform.h"

namespace oxel::computer {
namespace scripts {

/// Prints an application line (lines::writeApp) for every process with a
/// main window.
std::string apps();

/// Prints the clipboard's text.
std::string clipboardGet();

/// Replaces the clipboard's content with the text; an empty text clears it
/// (Windows PowerShell 5.1 refuses to set an empty value).
std::string clipboardSet(std::string_view text);

/// Replaces the clipboard's content with the text of a UTF-8 file, for a
/// text too long for a command line.
std::string clipboardSetFromFile(std::string_view textPath);

/// Script file, param($name): brings the first process of that name with a
/// main window to the front, else starts the name.
std::string_view activate();

/// Script file, param($targPid): one window line (lines::writeWindow) per
/// top-level window of the process.
std::string_view windowList();

}  // namespace scripts

/// The application lines; lines without exactly three fields are skipped,
/// a pid that is not a number reads as 0.
std::vector<AppInfo> parseApps(std::string_view output);

/// The window lines of the process; lines without exactly seven fields are
/// skipped, numbers are read leniently (lenientInt64).
std::vector<WindowInfo> parseWindows(std::string_view output, int64_t pid);

}  // namespace oxel::computer
