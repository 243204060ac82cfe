// The cases of cleanText as a table, shared by its test here and by the
// real-PowerShell test of the dump scripts' cleaning, so that the two
// cannot drift apart.
#pragma once

#include <string>
#include <vector>

namespace oxel::computer::cases {

/// One text and what a dump row carries of it.
struct Clean {
  std::string in, want;
  // False for input no .NET string can hold (invalid UTF-8): the C++
  // rule alone sees such bytes.
  bool dotnet = true;
};

inline std::vector<Clean> cleanCases() {
  const std::string a89(89, 'a');
  const std::string han = "\xE4\xB8\xAD";       // U+4E2D, one UTF-16 unit
  const std::string face = "\xF0\x9F\x98\x80";  // U+1F600, two units
  auto times = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  return {
      {"plain", "plain"},
      {"a|b\r\nc\td", "a b  c d"},
      {std::string(90, 'x'), std::string(90, 'x')},
      {std::string(91, 'x'), std::string(90, 'x')},
      {times(han, 95), times(han, 90)},
      {times(face, 45), times(face, 45)},
      {times(face, 46), times(face, 45)},
      // The surrogate pair that would straddle the limit is left out whole.
      {a89 + face, a89},
      {a89 + "|" + face, a89},
      // Trailing blanks are padding; leading and inner ones stay.
      {"Undo      ", "Undo"},
      {"  two  words \t\r\n", "  two  words"},
      {"x|", "x"},
      {"   ", ""},
      {std::string(89, 'y') + "  z", std::string(89, 'y')},
      {"bad\xFFz", "bad\xEF\xBF\xBDz", false},
      {"", ""},
  };
}

}  // namespace oxel::computer::cases
