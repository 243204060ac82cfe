// The PowerShell script texts of the Windows back end, built by pure
// functions so that tests and the grammar check can read every variant.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace oxel::computer::scripts {

/// Makes the interpreter print UTF-8 (not the console's OEM code page);
/// harmless when there is no console.
inline constexpr std::string_view kUtf8Output =
    "try{[Console]::OutputEncoding=[System.Text.Encoding]::UTF8}catch{};";

/// Ends the script at its first failed statement, which PowerShell would
/// otherwise report and step over before exiting 0. Follows the UTF-8 line
/// in every script.
inline constexpr std::string_view kStopOnError = "$ErrorActionPreference='Stop';";

/// The down and up flags of one mouse button, as decimal texts.
struct ButtonFlags {
  std::string_view d, u;
};

/// The flags of "left", "" (left), "right" and "middle"; nothing otherwise.
std::optional<ButtonFlags> buttonFlags(std::string_view button);

/// One button event: [OxelU]::mouse_event(<flag>,0,0,0,[UIntPtr]::Zero);
std::string mouseEventPS(std::string_view flag);

/// Moves to (x, y) and clicks `clicks` times (at least one).
std::string click(int64_t x, int64_t y, ButtonFlags b, int64_t clicks);

/// Presses at the start, moves in 25 steps to the end, releases.
std::string drag(int64_t fromX, int64_t fromY, int64_t toX, int64_t toY);

/// The wheel units of `notches` notches up (positive) or down (negative);
/// an amount beyond the 64-bit range wraps.
int64_t wheelUnits(bool up, int64_t notches);

/// One wheel event of `wheel` units, after a move to (x, y) when hasPos.
std::string scroll(int64_t x, int64_t y, bool hasPos, int64_t wheel);

/// SendKeys' special characters "+^%~(){}" bracketed, e.g. a+b -> a{+}b.
std::string sendKeysEsc(std::string_view text);

/// The SendKeys code of a key name (lower case), or nothing.
std::optional<std::string_view> keyCode(std::string_view name);

/// Sends the SendKeys string with SendWait.
std::string sendKeys(std::string_view keys);

/// Types the text of a UTF-8 file as the characters it is (SendInput with
/// KEYEVENTF_UNICODE, whatever the keyboard layout or input method), each
/// line break ("\r\n", "\n" or "\r") as one Enter and a tab as Tab.
std::string typeText(std::string_view textPath);

/// Prints one "primary x y w h name" line per screen.
std::string displays();

/// Captures the rectangle (absent: the virtual screen) into a PNG file.
struct Rect {
  int64_t x, y, w, h;
};
std::string screenCapture(std::optional<Rect> rect, std::string_view pngPath);

/// Prints "pid|name|frontmost" for every process with a main window.
std::string apps();

/// Prints the clipboard's text.
std::string clipboardGet();

/// Replaces the clipboard's content with the text; an empty text clears it
/// (Windows PowerShell 5.1 refuses to set an empty value).
std::string clipboardSet(std::string_view text);

// Script files. Each declares its parameters in its first line. Free-text
// arguments arrive with one leading "=" that the script removes first:
// the interpreter would read an argument that begins with "-" as a
// parameter name.

/// The prefix that keeps a free-text script argument a value.
std::string freeTextArg(std::string_view text);

/// param($hwnd,$outFile): captures the window's rectangle into the file.
std::string_view windowCapture();

/// param($name): brings the first process of that name with a main window
/// to the front, else starts the name.
std::string_view activate();

/// param($targPid): one "hwnd|name|x|y|w|h|main" line per window.
std::string_view windowList();

/// param($targPid,$maxDepth,$maxElems): the element dump rows.
std::string_view dump();

/// param($targPid,$path,$wantRole,$wantTitle,$action,$value): finds the
/// element again and presses, sets or locates it.
std::string_view elementAction();

}  // namespace oxel::computer::scripts
