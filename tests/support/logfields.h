// One field of the tab-separated lines the test fakes read and write (the
// fake interpreter's desktop state and log, the stand-ins' log): backslash,
// tab, line feed and carriage return are escaped with a backslash inside a
// field. The writers, the readers and the tests that compare lines all
// escape through here.
#pragma once

#include <string>
#include <string_view>

namespace oxel::testsupport {

/// The field with \\ \t \n \r escaped.
inline std::string escapeField(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

/// The inverse of escapeField(); a backslash before any other character
/// stands for that character, a trailing one for itself.
inline std::string unescapeField(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    const char n = s[++i];
    out += n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n;
  }
  return out;
}

}  // namespace oxel::testsupport
