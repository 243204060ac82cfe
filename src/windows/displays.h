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

/// Captures the rectangle (absent: the virtual screen) into a PNG file
/// within the limits (scripts/capture_fit.ps1: scaled down by the largest
/// factor found to fit, as fitImage does), and prints the captured size
/// (lines::writeCaptureSize).
std::string screenCapture(std::optional<Rect> rect, std::string_view pngPath,
                          const ImageLimits& limits);

/// Script file, param($hwnd,$outFile,$maxB64,$maxEdge): captures the
/// window's rectangle into the file within the limits, and prints the
/// captured size.
std::string_view windowCapture();

/// The arguments of windowCapture.
std::vector<std::string> windowCaptureArgs(int64_t hwnd, std::string_view pngPath,
                                           const ImageLimits& limits);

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

/// A capture as the script left it: the PNG it wrote and the size it
/// printed. No size line (an interpreter that ran nothing), or a PNG larger
/// than what was captured, fails.
Result<FittedImage> capturedImage(std::string png, std::string_view output);

/// The display lines in order; one bad line fails the whole list with
/// "解析显示器列表 %q: %w".
Result<std::vector<Display>> parseDisplays(std::string_view output);

}  // namespace oxel::computer
