// Text helpers shared by every layer: the quoting and list forms that the
// agent-facing messages use, UTF-8 walking, trimming and lower-casing.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace oxel {

/// One decoded code point and the number of bytes it took. Invalid UTF-8
/// decodes as U+FFFD taking one byte.
struct Rune {
  char32_t cp;
  int len;
};

/// Decodes the code point that starts at s[i] (i < s.size()).
Rune decodeRune(std::string_view s, size_t i);

/// True when the decode at s[i] met invalid UTF-8 (not a real U+FFFD).
bool isInvalidAt(std::string_view s, size_t i);

/// Appends the UTF-8 encoding of cp.
void appendRune(std::string& out, char32_t cp);

/// Number of code points; each invalid byte counts as one.
size_t runeCount(std::string_view s);

/// The first n code points of s (all of s when it has fewer).
std::string_view firstRunes(std::string_view s, size_t n);

/// A double-quoted form with backslash escapes for the quote, the backslash,
/// control and other unprintable characters and invalid bytes; every other
/// printable character (Chinese included) unchanged.
std::string quote(std::string_view s);

/// Whether a code point counts as printable for quote().
bool isPrintable(char32_t cp);

/// A list of texts as its items separated by blanks between brackets.
std::string formatList(const std::vector<std::string>& items);

/// A number with exactly one digit after the decimal point.
std::string fixed1(double v);

/// Whether a code point is white space in the Unicode sense.
bool isSpace(char32_t cp);

/// s without leading and trailing Unicode white space.
std::string_view trimSpace(std::string_view s);

/// s with every code point mapped to its lower-case form.
std::string toLower(std::string_view s);

/// s split at every occurrence of sep (an empty s gives one empty piece).
std::vector<std::string_view> split(std::string_view s, std::string_view sep);

namespace detail {
inline void put(std::string& out, std::string_view v) { out += v; }
inline void put(std::string& out, const char* v) { out += v; }
inline void put(std::string& out, const std::string& v) { out += v; }
inline void put(std::string& out, char v) { out += v; }
template <std::integral T>
  requires(!std::same_as<T, char> && !std::same_as<T, bool>)
void put(std::string& out, T v) {
  out += std::to_string(v);
}
}  // namespace detail

/// Concatenates texts and integers (integers in decimal).
template <class... A>
std::string cat(const A&... a) {
  std::string out;
  (detail::put(out, a), ...);
  return out;
}

}  // namespace oxel
