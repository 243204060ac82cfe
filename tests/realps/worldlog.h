// The log the stand-ins append to: one event a line, fields separated by a
// tab, with backslash, tab, line feed and carriage return escaped inside a
// field. Shared by the stand-in user32 (writer) and the tests (reader); the
// C# stand-ins write the same format.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/logfields.h"

namespace oxel::realps {

using testsupport::escapeField;

/// The fields joined into one line, ending in a line feed.
inline std::string logLine(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) line += '\t';
    line += escapeField(fields[i]);
  }
  line += '\n';
  return line;
}

/// The log's lines, each split into its unescaped fields.
inline std::vector<std::vector<std::string>> parseLog(std::string_view text) {
  std::vector<std::vector<std::string>> lines;
  std::vector<std::string> fields(1);
  bool any = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      lines.push_back(std::move(fields));
      fields.assign(1, "");
      any = false;
      continue;
    }
    any = true;
    if (c == '\t') {
      fields.emplace_back();
    } else if (c == '\\' && i + 1 < text.size()) {
      const char e = text[++i];
      fields.back() += e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e;
    } else {
      fields.back() += c;
    }
  }
  if (any) lines.push_back(std::move(fields));
  return lines;
}

}  // namespace oxel::realps
