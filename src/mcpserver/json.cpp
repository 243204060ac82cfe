/*
 * Holds the JSON value helpers: building objects, looking keys up, parsing text into a Value tree,
 * and writing a Value back as compact JSON. Parsing feeds Boost.JSON's basic_parser events into
 * TreeBuilder, which keeps each number as its source text. writeTo() therefore emits numbers
 * exactly as read, and objects in their stored member order. writeString() copies plain bytes in
 * bulk and escapes only control bytes, quote, backslash, <, >, &, invalid UTF-8, and
 * U+2028/U+2029.
 */
#include "mcpserver/json.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <boost/json/basic_parser_impl.hpp>

#include "base/format.h"

namespace oxel::json {

namespace bj = boost::json;

Value Value::number(std::string raw) {
  Value v;
  v.v_ = Number{std::move(raw)};
  return v;
}

Value Value::record(Object members) {
  Value v;
  v.v_ = std::move(members);
  return v;
}

// Sorts members by key and keeps the last value given for a duplicate key; the stable sort keeps
// duplicates in input order. For example, {b:1, a:2, b:3} becomes {a:2, b:3}.
Value Value::map(Object members) {
  std::stable_sort(members.begin(), members.end(),
                   [](const Member& a, const Member& b) {
                     return a.first < b.first;
                   });
  Object unique;
  unique.reserve(members.size());
  for (auto& m : members) {
    if (!unique.empty() && unique.back().first == m.first) {
      unique.back().second = std::move(m.second);
    } else {
      unique.push_back(std::move(m));
    }
  }
  return record(std::move(unique));
}

// Checks with an ASCII-only case fold first. Only when that finds no match does it compare
// toLower() of both strings.
bool equalFold(std::string_view a, std::string_view b) {
  if (a.size() == b.size()) {
    bool same = true;
    for (size_t i = 0; i < a.size() && same; ++i) {
      unsigned char x = a[i], y = b[i];
      if (x >= 'A' && x <= 'Z') x += 32;
      if (y >= 'A' && y <= 'Z') y += 32;
      same = x == y;
    }
    if (same) return true;
  }
  return toLower(a) == toLower(b);
}

// An exact key match wins over a case-insensitive one wherever it appears. Among several
// case-insensitive matches, the last one found wins.
const Value* Value::find(std::string_view key) const {
  if (!isObject()) return nullptr;
  const Value* folded = nullptr;
  const Value* exact = nullptr;
  for (const auto& [k, v] : members()) {
    if (k == key) {
      exact = &v;
    } else if (equalFold(k, key)) {
      folded = &v;
    }
  }
  return exact != nullptr ? exact : folded;
}

namespace {

// Builds the value tree from the tokenizer's events.
class TreeBuilder {
 public:
  // -1 converted to size_t is the largest value, so Boost.JSON sets no size limit on arrays,
  // objects, strings or keys.
  static constexpr std::size_t max_array_size = -1;
  static constexpr std::size_t max_object_size = -1;
  static constexpr std::size_t max_string_size = -1;
  static constexpr std::size_t max_key_size = -1;

  Value take() { return std::move(root_); }

  bool on_document_begin(bj::error_code&) { return true; }
  bool on_document_end(bj::error_code&) { return true; }
  bool on_array_begin(bj::error_code&) { return open(Value(Array{})); }
  bool on_array_end(std::size_t, bj::error_code&) { return close(); }
  bool on_object_begin(bj::error_code&) { return open(Value::record({})); }
  bool on_object_end(std::size_t, bj::error_code&) { return close(); }
  bool on_string_part(bj::string_view s, std::size_t, bj::error_code&) {
    text_.append(s.data(), s.size());
    return true;
  }
  // Long strings arrive in parts, which gather in text_. Exchanging with an empty string hands the
  // text over and resets text_ for the next token.
  bool on_string(bj::string_view s, std::size_t, bj::error_code&) {
    text_.append(s.data(), s.size());
    return add(Value(std::exchange(text_, {})));
  }
  bool on_key_part(bj::string_view s, std::size_t, bj::error_code&) {
    text_.append(s.data(), s.size());
    return true;
  }
  bool on_key(bj::string_view s, std::size_t, bj::error_code&) {
    text_.append(s.data(), s.size());
    keys_.push_back(std::exchange(text_, {}));
    return true;
  }
  bool on_number_part(bj::string_view s, bj::error_code&) {
    text_.append(s.data(), s.size());
    return true;
  }
  // The parsed binary value is ignored; only the source text is kept, so large integers and exact
  // decimal spellings survive a round trip.
  bool on_int64(int64_t, bj::string_view s, bj::error_code&) {
    return number(s);
  }
  bool on_uint64(uint64_t, bj::string_view s, bj::error_code&) {
    return number(s);
  }
  bool on_double(double, bj::string_view s, bj::error_code&) {
    return number(s);
  }
  bool on_bool(bool b, bj::error_code&) { return add(Value(b)); }
  bool on_null(bj::error_code&) { return add(Value()); }
  bool on_comment_part(bj::string_view, bj::error_code&) { return true; }
  bool on_comment(bj::string_view, bj::error_code&) { return true; }

 private:
  bool number(bj::string_view s) {
    text_.append(s.data(), s.size());
    return add(Value::number(std::exchange(text_, {})));
  }

  // stack_ holds the open containers, innermost last. For {"a":[1]}, the object is opened and "a"
  // pushed to keys_; then the array is opened and 1 added to it. Closing the array adds it to the
  // object under "a", and closing the object makes it the root.
  bool open(Value container) {
    stack_.push_back(std::move(container));
    return true;
  }

  bool close() {
    Value done = std::move(stack_.back());
    stack_.pop_back();
    return add(std::move(done));
  }

  // Each object member's key is pushed by on_key() just before its value, so keys_.back() belongs
  // to the innermost open object.
  bool add(Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
    } else if (stack_.back().isArray()) {
      stack_.back().items().push_back(std::move(v));
    } else {
      stack_.back().members().emplace_back(std::move(keys_.back()),
                                           std::move(v));
      keys_.pop_back();
    }
    return true;
  }

  Value root_;
  std::vector<Value> stack_;
  std::vector<std::string> keys_;
  std::string text_;
};

bj::parse_options readerOptions() {
  bj::parse_options opt;
  opt.max_depth = 10000;
  opt.allow_invalid_utf8 = true;
  return opt;
}

}  // namespace

Result<Value> parse(std::string_view text) {
  bj::basic_parser<TreeBuilder> p(readerOptions());
  bj::error_code ec;
  const size_t used = p.write_some(false, text.data(), text.size(), ec);
  // With more set to false, write_some stops after one complete value. Any unconsumed input, such
  // as text after the closing brace, becomes extra_data.
  if (!ec && used < text.size()) ec = bj::error::extra_data;
  if (ec) {
    return fail(cat(ec.message(), " at offset ", used));
  }
  return p.handler().take();
}

namespace {

// Bytes that a string literal carries unchanged; everything else (controls,
// quote, backslash, <, >, & and every non-ASCII byte) needs a closer look.
constexpr std::array<bool, 256> kPlainByte = [] {
  // Printable ASCII from 0x20 to 0x7F is plain, apart from the five bytes cleared below.
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) t[c] = true;
  for (char c : {'"', '\\', '<', '>', '&'}) t[static_cast<unsigned char>(c)] = false;
  return t;
}();

// The length of the run of plain bytes at the start of [p, end): checked a
// block at a time because long strings (a tool argument can be megabytes)
// are mostly plain.
#if defined(__GNUC__)
size_t plainRun(const char* p, const char* end) {
  typedef unsigned char v16 __attribute__((vector_size(16)));
  const char* start = p;
  for (; end - p >= 16; p += 16) {
    v16 b;
    std::memcpy(&b, p, sizeof b);
    // Each lane comparison yields all ones or zero, so the OR marks every byte that kPlainByte
    // would reject. The run stops at the first 16-byte block containing one, and writeString()'s
    // byte loop handles that block and the tail.
    const auto bad = (b < 0x20) | (b >= 0x80) | (b == '"') | (b == '\\') |
                     (b == '<') | (b == '>') | (b == '&');
    uint64_t halves[2];
    std::memcpy(halves, &bad, sizeof halves);
    if ((halves[0] | halves[1]) != 0) break;
  }
  return static_cast<size_t>(p - start);
}
#else
// Without the vector extension, the scalar loop in writeString() covers every byte.
size_t plainRun(const char*, const char*) { return 0; }
#endif

void writeAsciiEscape(std::string& out, unsigned char c) {
  static const char kHex[] = "0123456789abcdef";
  switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default:
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
  }
}

}  // namespace

void writeString(std::string& out, std::string_view s) {
  // plain marks where the pending unchanged bytes begin. They are appended only when an escape is
  // needed and at the end, so plain text is copied in large pieces.
  out.reserve(out.size() + s.size() + 2);  // one growth for a long string
  out += '"';
  const size_t n = s.size();
  size_t plain = 0;  // start of the run of bytes copied unchanged
  size_t i = 0;
  while (i < n) {
    i += plainRun(s.data() + i, s.data() + n);
    while (i < n && kPlainByte[static_cast<unsigned char>(s[i])]) ++i;
    if (i == n) break;
    const auto c = static_cast<unsigned char>(s[i]);
    // An ASCII byte that reaches here always needs an escape, and the byte after it starts a new
    // unchanged run.
    if (c < 0x80) {
      out.append(s.data() + plain, i - plain);
      writeAsciiEscape(out, c);
      plain = ++i;
      continue;
    }
    const Rune r = decodeRune(s, i);
    if (isInvalidAt(s, i)) {
      out.append(s.data() + plain, i - plain);
      out += "\\ufffd";
      plain = i + 1;
    } else if (r.cp == 0x2028 || r.cp == 0x2029) {
      out.append(s.data() + plain, i - plain);
      out += r.cp == 0x2028 ? "\\u2028" : "\\u2029";
      plain = i + r.len;
    }
    i += r.len;
  }
  // Flushes whatever unchanged run is left, which is the whole string when nothing needed
  // escaping.
  out.append(s.data() + plain, n - plain);
  out += '"';
}

void writeTo(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kNull: out += "null"; break;
    case Value::Kind::kBool: out += v.asBool() ? "true" : "false"; break;
    // The number's stored source text is written as it is, with no reformatting.
    case Value::Kind::kNumber: out += v.numberText(); break;
    case Value::Kind::kString: writeString(out, v.asString()); break;
    case Value::Kind::kArray: {
      out += '[';
      bool first = true;
      for (const Value& item : v.items()) {
        if (!first) out += ',';
        first = false;
        writeTo(out, item);
      }
      out += ']';
      break;
    }
    case Value::Kind::kObject: {
      out += '{';
      bool first = true;
      for (const auto& [k, item] : v.members()) {
        if (!first) out += ',';
        first = false;
        writeString(out, k);
        out += ':';
        writeTo(out, item);
      }
      out += '}';
      break;
    }
  }
}

std::string write(const Value& v) {
  std::string out;
  writeTo(out, v);
  return out;
}

// Returns the name of the value's JSON type. A kind outside the listed cases yields "value".
std::string_view kindName(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kNull: return "null";
    case Value::Kind::kBool: return "bool";
    case Value::Kind::kNumber: return "number";
    case Value::Kind::kString: return "string";
    case Value::Kind::kArray: return "array";
    case Value::Kind::kObject: return "object";
  }
  return "value";
}

}  // namespace oxel::json
