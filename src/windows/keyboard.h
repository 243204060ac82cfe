// Keyboard input: key combinations through SendKeys and typing of text
// through Unicode key events (scripts/send_keys.ps1, type_text.ps1).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace oxel::computer::scripts {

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

}  // namespace oxel::computer::scripts
