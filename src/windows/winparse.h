// Parsers of the lines the inline and window-list scripts print: displays,
// applications, windows and the element centre of a "locate".
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "computer/platform.h"
#include "base/error.h"

namespace oxel::computer {

/// "primary x y w h name" per line; one bad line fails the whole list with
/// "解析显示器列表 %q: %w".
Result<std::vector<Display>> parseDisplays(std::string_view output);

/// "pid|name|frontmost" per line; lines without exactly three fields are
/// skipped.
std::vector<AppInfo> parseApps(std::string_view output);

/// "hwnd|title|x|y|w|h|main" per line for the process; lines without
/// exactly seven fields are skipped.
std::vector<WinInfo> parseWindows(std::string_view output, int64_t pid);

/// "x,y": the centre of a located element. The output must be exactly two
/// integers and one comma, blanks around each integer allowed; anything
/// else fails with "定位输出异常 %q" rather than guess a point.
Result<ElemActionResult> parseLocate(std::string_view output);

}  // namespace oxel::computer
