// How a child process is named and addressed on Windows, kept free of any
// Windows header so the rules are tested on every build: quoting of a
// command line that CommandLineToArgvW splits back into the same arguments,
// and the candidate files of a program looked up through PATH.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace oxel::winargs {

/// One argument in the form the child's argument splitter reads back
/// unchanged: as is when it needs no quoting, else between double quotes
/// with backslashes doubled only where they precede a quote.
std::string quoteArg(std::string_view arg);

/// The full command line: the program path between plain quotes (the first
/// word is split without escapes), then every argument quoted, blank-joined.
std::string commandLine(std::string_view programPath,
                        const std::vector<std::string>& args);

/// The most UTF-16 units CreateProcessW takes as a command line, without
/// the terminating NUL (32,767 with it): a longer one is refused
/// (ERROR_FILENAME_EXCED_RANGE), or silently cut by some emulators.
inline constexpr size_t kMaxCommandLine = 32766;

/// The longest program path reserved for when the path is not known yet:
/// MAX_PATH, which PATH look-up without long-path support never exceeds.
inline constexpr size_t kProgramPathReserve = 260;

/// The length of a UTF-8 text in UTF-16 units (an invalid byte counts as
/// the one unit of its U+FFFD).
size_t utf16Length(std::string_view utf8);

/// Whether the arguments fit one command line (kMaxCommandLine) behind a
/// program path of up to kProgramPathReserve units.
bool argsFit(const std::vector<std::string>& args);

/// The files to try, in order, for a program started by name: for a name
/// without a directory, in each absolute PATH entry (';'-separated,
/// surrounding quotes removed; empty and relative entries skipped) the name
/// itself when it already ends in .com or .exe, else the name with each of
/// those extensions in PATHEXT order (".COM;.EXE" when PATHEXT names
/// neither): nothing else starts without a shell. A name with a directory
/// part yields only its own forms.
std::vector<std::string> searchCandidates(std::string_view name,
                                          std::string_view pathEnv,
                                          std::string_view pathextEnv);

}  // namespace oxel::winargs
