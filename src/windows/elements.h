// Elements: the UI Automation dump of a process's windows and the actions
// on one element found again by its path (scripts/dump.ps1,
// element_action.ps1), the parser of the dump rows and of a located point.
#pragma once

#include <cstdint>
#include <string_view>

#include "computer/platform.h"
#include "base/error.h"

namespace oxel::computer {
namespace scripts {

/// Script file, param($targPid,$maxDepth,$maxElems): the dump rows
/// (lines::writeDumpRow), a header row first for each window.
std::string_view dump();

/// Script file, param($targPid,$path,$wantRole,$wantTitle,$action,$value):
/// finds the element again and presses, sets or locates it; refusals are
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

/// "x,y": the centre of a located element. The output must be exactly two
/// integers and one comma, blanks around each integer allowed; anything
/// else fails with "定位输出异常 %q" rather than guess a point.
Result<ElemActionResult> parseLocate(std::string_view output);

}  // namespace oxel::computer
