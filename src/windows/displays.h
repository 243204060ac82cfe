// Displays and capture: the screen list, screen captures and window
// captures (scripts/displays.ps1, screen_capture.ps1, window_capture.ps1),
// and the parser of the display lines.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "computer/platform.h"
#include "base/error.h"

namespace oxel::computer {
namespace scripts {

/// Prints one display line (lines::writeDisplay) per screen.
std::string displays();

/// A capture rectangle in physical pixels.
struct Rect {
  int64_t x, y, w, h;
};

/// Captures the rectangle (absent: the virtual screen) into a PNG file.
std::string screenCapture(std::optional<Rect> rect, std::string_view pngPath);

/// Script file, param($hwnd,$outFile): captures the window's rectangle
/// into the file.
std::string_view windowCapture();

}  // namespace scripts

/// A capture into a file of its own: each name from `nextName` is tried
/// until one can be created new, empty and for this user only (a taken
/// name, even a link, is skipped); `capture` then writes the image into
/// that path. The file is removed on every way out. A capture failure is
/// returned unchanged; a file that holds no PNG (checkPng) fails like an
/// unreadable one, "read <path>: <why>".
Result<std::string> captureToNewFile(
    const std::function<std::string()>& nextName,
    const std::function<Status(const std::string& path)>& capture);

/// The display lines in order; one bad line fails the whole list with
/// "解析显示器列表 %q: %w".
Result<std::vector<Display>> parseDisplays(std::string_view output);

}  // namespace oxel::computer
