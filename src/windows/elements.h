// Elements: the UI Automation dump of a process's windows and the
// operations on one element found again by its path (scripts/dump.ps1,
// element_action.ps1), and the parsers of what those scripts print.
#pragma once

#include <cstdint>
#include <string_view>

#include "computer/platform.h"
#include "base/error.h"

namespace oxel::computer {
namespace scripts {

/// Script file, param($targPid,$maxDepth,$maxRows): the dump rows
/// (lines::writeDumpRow), a header row first for each window.
std::string_view dump();

/// Script file,
/// param($targPid,$path,$wantRole,$wantTitle,$action,$pressOrder,$value):
/// finds the element again and runs one operation (lines::kOpPress,
/// kOpSetValue, kOpLocate), printing its outcome line of lines.h; a press
/// tries the ways of $pressOrder (pressOrderArg()) in order. Refusals are
/// the tokens and exit codes of lines.h.
std::string_view elementAction();

/// elementAction() reading $value as the path of a UTF-8 file that holds
/// the value, for a value too long for a command line.
std::string_view elementActionValueFile();

}  // namespace scripts

/// The rows of a dump, in line order: lines with fewer than 11 fields are
/// skipped; the 12th field, where present, is the window handle. Numbers
/// are read leniently (lenientInt64).
NodeList parseDumpRows(std::string_view text);

// The outcome parsers read the whole output, which must be exactly one
// outcome line (blanks around a point's integers allowed); anything else
// fails with "元素操作输出异常 %q" rather than guess.

/// A press: lines::kPressed, or lines::writeClickAt's point to click.
Result<PressOutcome> parsePress(std::string_view output);

/// A write: lines::writeReadBack's value, or lines::kUnreadable (no
/// read-back).
Result<WriteOutcome> parseWrite(std::string_view output);

/// A located element's centre, lines::writePoint.
Result<Point> parseLocate(std::string_view output);

}  // namespace oxel::computer
