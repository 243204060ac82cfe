// The desktop rules both back ends keep alike, written once: how far a
// dump goes, how a row's texts are cleaned, where an element's centre is,
// how names compare, the order in which a press tries an element's
// actions, the limits and names of pointer input, the texts no back end
// can take, and the errors back ends share. Back ends call these and
// never restate them; the Windows scripts receive the limits and the
// press order as parameters.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "computer/platform.h"

namespace oxel::computer {

/// The depth a dump goes to when the caller asks for none (0 or less).
inline constexpr int64_t kDefaultDepth = 10;
/// The deepest a dump goes, whatever the caller asks.
inline constexpr int64_t kMaxDepth = 15;
/// The most rows a dump returns, window header rows included.
inline constexpr int64_t kMaxRows = 300;
/// The most clicks one call makes, and the most wheel notches it turns.
inline constexpr int64_t kMaxClicks = 100;
inline constexpr int64_t kMaxNotches = 100;
/// The longest text a dump row carries, in UTF-16 code units.
inline constexpr size_t kMaxTextUnits = 90;

/// The limits of a dump for the depth a caller asked for: kDefaultDepth
/// for 0 or less, at most kMaxDepth; always kMaxRows rows.
DumpLimits dumpLimits(int64_t requestedDepth);

/// A text as a dump row carries it: at most kMaxTextUnits UTF-16 code
/// units (a code point is never split), each "|", CR, LF and tab turned
/// into a blank, invalid UTF-8 into U+FFFD, and the blanks at its end
/// left out.
std::string cleanText(std::string_view s);

/// The middle of a span, a half going to the even neighbour as .NET's
/// [int] conversion rounds it (start 10, length 5: 12.5 -> 12; start 11,
/// length 5: 13.5 -> 14).
int64_t centreOf(int64_t start, int64_t length);

/// The centre of a rectangle, each axis by centreOf.
Point centreOf(int64_t x, int64_t y, int64_t w, int64_t h);

/// Whether two names (or roles) are the same, ignoring ASCII case.
bool sameName(std::string_view a, std::string_view b);

/// The kinds of accessibility action a press tries, in kPressOrder.
enum class PressWay { kInvoke, kToggle, kSelect, kExpand };

/// A press tries these in order and stops at the first the element has;
/// with none, the caller clicks the element's centre.
inline constexpr std::array<PressWay, 4> kPressOrder = {
    PressWay::kInvoke, PressWay::kToggle, PressWay::kSelect, PressWay::kExpand};

/// The way's name as the Windows scripts take it: "Invoke", "Toggle",
/// "Select", "Expand".
std::string_view pressWayName(PressWay way);

/// kPressOrder as one comma-separated argument: "Invoke,Toggle,…".
std::string pressOrderArg();

/// The button's name as the tools show it: "left", "middle", "right".
std::string_view buttonName(Button b);

/// The direction's name as the tools show it: "up", "down".
std::string_view directionName(ScrollDirection d);

/// The button a tool argument names ("" is left); other names fail with
/// "未知按键 …（left/middle/right）".
Result<Button> buttonNamed(std::string_view name);

/// The direction a tool argument names ("" is down); other names fail.
Result<ScrollDirection> directionNamed(std::string_view name);

/// Refuses more than kMaxClicks clicks.
Status checkClicks(int64_t clicks);

/// Refuses more than kMaxNotches notches.
Status checkNotches(int64_t notches);

/// Refuses a text argument holding NUL, which no back end can pass on
/// whole (a command-line argument or a C string ends there).
Status checkText(std::string_view text);

/// The process shows no window to read (kNotFound).
Error errNoWindow(int64_t pid);

/// The process has ended (kNotFound).
Error errProcessGone(int64_t pid);

/// The element at a path is gone or no longer the one recorded; the
/// detail says what was found ("element gone", "role=Edit").
Error errElementChanged(std::string_view detail);

}  // namespace oxel::computer
