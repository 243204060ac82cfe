// The few operating-system calls both the protocol and the program need,
// one file per OS: the standard streams as raw byte streams, the
// cryptographic source and standard error.
#pragma once

#include <memory>
#include <string>

#include "base/error.h"
#include "base/byteio.h"

namespace oxel::sysio {

/// Prepares the process: broken pipes become write errors, standard
/// streams carry bytes unchanged, and (on POSIX) the descriptor soft limit
/// is raised to the hard one.
void init();

/// The process's standard input, read unbuffered in binary mode.
std::unique_ptr<ByteSource> stdinSource();

/// The process's standard output, written unbuffered in binary mode.
std::unique_ptr<ByteSink> stdoutSink();

/// How many descriptors the process may hold open (its soft limit), or 0
/// where the system sets no such number.
size_t descriptorLimit();

/// n bytes from the OS's cryptographic random source.
Result<std::string> randomBytes(size_t n);

/// The text of a file that holds a secret, at most maxBytes long. Refused
/// when anyone but its owner may read it, or when the owner is not the
/// user this process runs as (POSIX: the mode has no group or other bits;
/// Windows: no one but the user, SYSTEM and the administrators is allowed
/// to read it).
Result<std::string> readPrivateFile(const std::string& path, size_t maxBytes);

/// A log file opened for appending, each write() one whole record. A new
/// file is made readable and writable by its owner only (POSIX 0600;
/// Windows: an access list for the owner alone). Refused when the path is
/// a link (symbolic, or on Windows any reparse point), when the file has
/// another name (a hard link), when it is not a regular file, and on POSIX
/// when it is not the user's own; a file of the user's that others could
/// read is made owner-only.
Result<std::unique_ptr<ByteSink>> openLog(const std::string& path);

/// Writes the whole text to standard error (for the fatal and log lines).
void writeStderr(std::string_view text);

}  // namespace oxel::sysio
