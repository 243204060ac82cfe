// Pointer input: click, drag and scroll through the pointer script
// (scripts/pointer.ps1 and its step fragments), one inline run each.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "computer/platform.h"

namespace oxel::computer::scripts {

/// The down and up flags of one mouse button, as decimal texts.
struct ButtonFlags {
  std::string_view d, u;
};

/// The flags of a button.
ButtonFlags buttonFlags(Button button);

/// Moves to (x, y) and clicks `clicks` times (at least one).
std::string click(int64_t x, int64_t y, ButtonFlags b, int64_t clicks);

/// Presses at the start, moves in 25 steps to the end, releases.
std::string drag(int64_t fromX, int64_t fromY, int64_t toX, int64_t toY);

/// The wheel units of `notches` notches up (positive) or down (negative);
/// an amount beyond the 64-bit range wraps.
int64_t wheelUnits(bool up, int64_t notches);

/// One wheel event of `wheel` units, after a move to (x, y) when hasPos.
std::string scroll(int64_t x, int64_t y, bool hasPos, int64_t wheel);

}  // namespace oxel::computer::scripts
