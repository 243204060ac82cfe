// How the back end talks to a warm interpreter (scripts/host.ps1): one
// request line per script on the interpreter's standard input, the
// script's output as it prints it, then an end line that only this
// request's tag can form. Also the self-test the back end runs at each
// interpreter's start, and the text it must print. Standard C++ only, like
// lines.h, so that the fake interpreter speaks the same format.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "windows/base64.h"

namespace oxel::hostframe {

// --- the request: "<tag>\t<path>[\t<argument>]...\n", path and arguments
// in base64 ---

struct Request {
  std::string tag;   // letters, digits and '-'; new for every request
  std::string path;  // the script file
  std::vector<std::string> args;
};

inline std::string writeRequest(const Request& r) {
  std::string line = r.tag + '\t' + base64Encode(r.path);
  for (const std::string& a : r.args) line += '\t' + base64Encode(a);
  return line + '\n';
}

/// A request line without its line break; nothing when malformed.
inline std::optional<Request> readRequest(std::string_view line) {
  std::vector<std::string_view> fields;
  for (size_t at = 0;;) {
    const size_t tab = line.find('\t', at);
    fields.push_back(line.substr(at, tab == std::string_view::npos ? tab : tab - at));
    if (tab == std::string_view::npos) break;
    at = tab + 1;
  }
  if (fields.size() < 2 || fields[0].empty()) return std::nullopt;
  Request r{std::string(fields[0]), {}, {}};
  auto path = base64Decode(fields[1]);
  if (!path) return std::nullopt;
  r.path = std::move(*path);
  for (size_t i = 2; i < fields.size(); ++i) {
    auto a = base64Decode(fields[i]);
    if (!a) return std::nullopt;
    r.args.push_back(std::move(*a));
  }
  return r;
}

// --- the end of a reply: "\n<tag> <exit code> <working set bytes>\n" ---

struct End {
  size_t outputSize = 0;  // the script's output is the reply up to here
  int exitCode = 0;
  int64_t memoryBytes = 0;
};

inline std::string writeEnd(std::string_view tag, int exitCode, int64_t memoryBytes) {
  return "\n" + std::string(tag) + ' ' + std::to_string(exitCode) + ' ' +
         std::to_string(memoryBytes) + '\n';
}

/// Finds the end line of the request `tag` in a reply that grows as the
/// interpreter prints, looking at each byte once: a reply of any length
/// costs its length, not its length times the number of reads. Only whole
/// lines are candidates, so an end line split across reads is found once
/// its last piece arrives. The tag is unguessable, so no script output (a
/// clipboard text, a window title) can forge the line; the first whole
/// one is the end.
class EndFinder {
 public:
  explicit EndFinder(std::string_view tag) : prefix_(std::string(tag) + ' ') {}

  /// The end in `reply`, which holds what the last call saw with more
  /// appended; nothing while it is incomplete or absent.
  std::optional<End> find(std::string_view reply) {
    while (scan_ < reply.size()) {
      const size_t eol = reply.find('\n', scan_);
      const size_t stop = eol == std::string_view::npos ? reply.size() : eol;
      examined_ += stop - scan_ + (eol == std::string_view::npos ? 0 : 1);
      scan_ = stop;
      if (eol == std::string_view::npos) break;
      // Only a line after a line break can be the end line.
      if (lineStart_ > 0) {
        if (auto e = endLine(reply.substr(lineStart_, eol - lineStart_))) {
          e->outputSize = lineStart_ - 1;
          return e;
        }
      }
      lineStart_ = scan_ = eol + 1;
    }
    return std::nullopt;
  }

  /// How many bytes the searches looked at, for the tests of the cost.
  size_t examined() const { return examined_; }

 private:
  // "<tag> <exit code> <working set bytes>[\r]" as End, the output size
  // left to the caller.
  std::optional<End> endLine(std::string_view line) {
    examined_ += std::min(line.size(), prefix_.size());
    if (!line.starts_with(prefix_)) return std::nullopt;
    std::string_view rest = line.substr(prefix_.size());
    examined_ += rest.size();
    if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
    const size_t blank = rest.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    End e;
    const std::string_view code = rest.substr(0, blank), mem = rest.substr(blank + 1);
    auto c = std::from_chars(code.data(), code.data() + code.size(), e.exitCode);
    auto m = std::from_chars(mem.data(), mem.data() + mem.size(), e.memoryBytes);
    if (c.ec != std::errc() || c.ptr != code.data() + code.size() ||
        m.ec != std::errc() || m.ptr != mem.data() + mem.size()) {
      return std::nullopt;
    }
    return e;
  }

  std::string prefix_;    // "<tag> "
  size_t scan_ = 0;       // the first byte not yet searched for a line break
  size_t lineStart_ = 0;  // where the line being read began
  size_t examined_ = 0;
};

/// The end line of the request `tag` in a whole reply (EndFinder at once).
inline std::optional<End> findEnd(std::string_view reply, std::string_view tag) {
  return EndFinder(tag).find(reply);
}

// --- the self-test (scripts/selftest.ps1), run twice at each start ---

/// Its one argument: non-ASCII text, quotes and a dollar sign, which must
/// come back unchanged and in UTF-8.
inline constexpr std::string_view kSelfTestProbe =
    "\xE4\xB8\xAD\xE6\x96\x87\xE2\x9C\x93 'q' \"d\" $x";

/// The exit code it ends with.
inline constexpr int kSelfTestExit = 7;

/// Its output lines (both streams, in this order) when everything the warm
/// interpreter relies on holds. `apartment` is "STA" on Windows and "none"
/// where threads have no apartments.
inline std::vector<std::string> selfTestLines(std::string_view apartment) {
  return {"selftest leak [] eap Continue", "selftest stderr", "selftest stdout",
          std::string(kSelfTestProbe), "twice 42",
          "apartment " + std::string(apartment)};
}

}  // namespace oxel::hostframe
