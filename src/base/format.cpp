/*
 * Walks UTF-8 one code point at a time with decodeRune, which the counting, quoting, trimming and
 * lower-casing routines share, so all of them see an invalid byte the same way: as U+FFFD of
 * length one. quote and trimSpace test code points against range tables, toLower re-encodes
 * through appendRune, and the list, number and split helpers work on bytes only.
 */
#include "base/format.h"

#include <cstdio>

namespace oxel {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

struct Range {
  char32_t lo, hi;
};

// Code points shown escaped by quote(): controls, format characters,
// spaces other than the ASCII blank, separators, private use and
// non-characters. Unassigned code points are not tracked.
constexpr Range kUnprintable[] = {
    {0x0000, 0x001F},   {0x007F, 0x00A0},   {0x00AD, 0x00AD},
    {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x08E2, 0x08E2},   {0x1680, 0x1680},
    {0x180E, 0x180E},   {0x2000, 0x200F},   {0x2028, 0x202F},
    {0x205F, 0x2064},   {0x2066, 0x206F},   {0x3000, 0x3000},
    {0xD800, 0xF8FF},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},
    {0xFFFE, 0xFFFF},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
    {0xE0001, 0xE0001}, {0xE0020, 0xE007F}, {0xF0000, 0x10FFFF},
};

constexpr Range kSpaces[] = {
    {0x0009, 0x000D}, {0x0020, 0x0020}, {0x0085, 0x0085}, {0x00A0, 0x00A0},
    {0x1680, 0x1680}, {0x2000, 0x200A}, {0x2028, 0x2029}, {0x202F, 0x202F},
    {0x205F, 0x205F}, {0x3000, 0x3000},
};

template <size_t N>
bool inRanges(const Range (&ranges)[N], char32_t cp) {
  for (const Range& r : ranges) {
    if (cp >= r.lo && cp <= r.hi) return true;
  }
  return false;
}

// Writes exactly `digits` hex digits, most significant first, padding with zeros: 0x7f with 2
// gives "7f", 0xF0000 with 8 gives "000f0000".
void appendHex(std::string& out, uint32_t v, int digits) {
  static const char kHex[] = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out += kHex[(v >> shift) & 0xF];
  }
}

// Lower-case mapping for the scripts an application or key name is likely
// to use: ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic, full-width.
char32_t lowerRune(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  // Latin-1 upper case sits 32 below its lower case; 0xD7 in the middle of the range is left
  // unchanged.
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  // In this block upper case is the even code point and lower case the next one, so 0x100 becomes
  // 0x101 and 0x101 stays.
  if (c >= 0x100 && c <= 0x137) return (c % 2 == 0) ? c + 1 : c;
  // Here the pairing flips and upper case is odd, so 0x139 becomes 0x13A.
  if (c >= 0x139 && c <= 0x148) return (c % 2 == 1) ? c + 1 : c;
  if (c >= 0x14A && c <= 0x177) return (c % 2 == 0) ? c + 1 : c;
  if (c == 0x178) return 0xFF;
  if (c >= 0x179 && c <= 0x17E) return (c % 2 == 1) ? c + 1 : c;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
  // These sixteen move up by 80, onto 0x450..0x45F, unlike the 32-step block that follows them.
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0xFF21 && c <= 0xFF3A) return c + 32;
  return c;
}

}  // namespace

// The lead byte gives the length and its payload bits, then each continuation byte adds six more:
// "\xc3\xa9" gives 0x03, then (0x03 << 6) | 0x29 = 0xE9 with length 2.
Rune decodeRune(std::string_view s, size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  int len;
  char32_t cp;
  char32_t min;
  // Leads 0xC0 and 0xC1 are left out because every two-byte form they start is overlong; leads
  // from 0xF5 up and stray continuation bytes fall to the else branch.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return {kReplacement, 1};
  }
  // A sequence cut off by the end of s counts as one invalid byte, so the caller resumes at the
  // next byte: "\xe4\xb8" yields two invalid bytes.
  if (i + len > s.size()) return {kReplacement, 1};
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return {kReplacement, 1};
    cp = (cp << 6) | (b & 0x3F);
  }
  // Refuses overlong forms (below the minimum for their length), values past U+10FFFF and
  // surrogates.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return {kReplacement, 1};
  }
  return {cp, len};
}

bool isInvalidAt(std::string_view s, size_t i) {
  const Rune r = decodeRune(s, i);
  return r.cp == kReplacement && r.len == 1;
}

void appendRune(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

size_t runeCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); i += decodeRune(s, i).len) ++n;
  return n;
}

std::string_view firstRunes(std::string_view s, size_t n) {
  size_t i = 0;
  for (size_t k = 0; k < n && i < s.size(); ++k) i += decodeRune(s, i).len;
  return s.substr(0, i);
}

bool isPrintable(char32_t cp) { return !inRanges(kUnprintable, cp); }

std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (size_t i = 0; i < s.size();) {
    const Rune r = decodeRune(s, i);
    // Invalid bytes are escaped by value, so the output stays valid UTF-8 and still shows the
    // exact byte.
    if (r.cp == kReplacement && r.len == 1) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(s[i]), 2);
    } else if (r.cp == '"' || r.cp == '\\') {
      out += '\\';
      out += static_cast<char>(r.cp);
    } else if (isPrintable(r.cp)) {
      out.append(s.substr(i, r.len));
    } else {
      switch (r.cp) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          if (r.cp < ' ' || r.cp == 0x7F) {
            out += "\\x";
            appendHex(out, r.cp, 2);
          } else if (r.cp <= 0xFFFF) {
            out += "\\u";
            appendHex(out, r.cp, 4);
          } else {
            out += "\\U";
            appendHex(out, r.cp, 8);
          }
      }
    }
    i += r.len;
  }
  out += '"';
  return out;
}

std::string formatList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ' ';
    out += items[i];
  }
  out += ']';
  return out;
}

std::string fixed1(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

bool isSpace(char32_t cp) { return inRanges(kSpaces, cp); }

std::string_view trimSpace(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    const Rune r = decodeRune(s, start);
    if (isInvalidAt(s, start) || !isSpace(r.cp)) break;
    start += r.len;
  }
  // Walking backwards needs the start of the last code point: step back over at most three
  // continuation bytes, then decode forward from there.
  size_t end = s.size();
  while (end > start) {
    // Step back to the start of the last code point.
    size_t p = end - 1;
    while (p > start && (static_cast<unsigned char>(s[p]) & 0xC0) == 0x80 &&
           end - p < 4) {
      --p;
    }
    const Rune r = decodeRune(s, p);
    // A decode that stops short of end means the tail is a broken sequence, so trimming stops;
    // with "\xff " the blank goes, then the invalid 0xFF at p = 0 stays.
    if (p + r.len != end || isInvalidAt(s, p) || !isSpace(r.cp)) break;
    end = p;
  }
  return s.substr(start, end - start);
}

std::string toLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const Rune r = decodeRune(s, i);
    if (r.cp == kReplacement && r.len == 1) {
      out += s[i];  // keep invalid bytes as they are
    } else {
      // Every mapping in lowerRune keeps the encoded length, so the output has exactly the
      // reserved size.
      appendRune(out, lowerRune(r.cp));
    }
    i += r.len;
  }
  return out;
}

std::vector<std::string_view> split(std::string_view s, std::string_view sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    // Each separator found ends a piece and the search resumes after it, so "a|b||c" gives "a",
    // "b", "" and "c"; the rest after the last separator is pushed on every call, which is why an
    // empty s gives one empty piece.
    const size_t at = s.find(sep, start);
    if (at == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, at - start));
    start = at + sep.size();
  }
}

}  // namespace oxel
