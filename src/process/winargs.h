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
