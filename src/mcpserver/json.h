// A small JSON value tree that keeps numbers as their raw text and object
// members in order, a reader built on Boost.JSON's tokenizer, and the
// compact writer with the escapes the protocol answers use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.h"

namespace oxel::json {

class Value;
using Array = std::vector<Value>;
using Member = std::pair<std::string, Value>;
using Object = std::vector<Member>;

class Value {
 public:
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(int v) : v_(Number{std::to_string(v)}) {}
  Value(int64_t v) : v_(Number{std::to_string(v)}) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(Array a) : v_(std::move(a)) {}

  /// A number from its JSON text, kept byte for byte.
  static Value number(std::string raw);

  /// An object whose members are written in the given order (a record).
  static Value record(Object members);

  /// A string-keyed map: members sorted by key in byte order; of duplicate
  /// keys the last one stays.
  static Value map(Object members);

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool isNull() const { return kind() == Kind::kNull; }
  bool isBool() const { return kind() == Kind::kBool; }
  bool isNumber() const { return kind() == Kind::kNumber; }
  bool isString() const { return kind() == Kind::kString; }
  bool isArray() const { return kind() == Kind::kArray; }
  bool isObject() const { return kind() == Kind::kObject; }

  bool asBool() const { return std::get<bool>(v_); }
  /// The raw JSON text of a number.
  const std::string& numberText() const { return std::get<Number>(v_).raw; }
  const std::string& asString() const { return std::get<std::string>(v_); }
  const Array& items() const { return std::get<Array>(v_); }
  Array& items() { return std::get<Array>(v_); }
  const Object& members() const { return std::get<Object>(v_); }
  Object& members() { return std::get<Object>(v_); }

  /// The member for a key: of members with exactly that key the last one,
  /// else the last whose key matches without regard to letter case; null
  /// when there is none or this is not an object.
  const Value* find(std::string_view key) const;

  bool operator==(const Value&) const = default;

 private:
  struct Number {
    std::string raw;
    bool operator==(const Number&) const = default;
  };
  std::variant<std::monostate, bool, Number, std::string, Array, Object> v_;
};

/// Reads exactly one JSON value; white space around it is allowed. Numbers
/// keep their text; invalid UTF-8 inside strings is kept as received.
Result<Value> parse(std::string_view text);

/// The compact JSON text of a value.
std::string write(const Value& v);

/// Appends the compact JSON text of a value.
void writeTo(std::string& out, const Value& v);

/// Appends a JSON string literal: <, >, & and U+2028/U+2029 escaped, invalid
/// UTF-8 written as the replacement character.
void writeString(std::string& out, std::string_view s);

/// The kind's name as messages show it: "null", "bool", "number",
/// "string", "array" or "object".
std::string_view kindName(const Value& v);

/// Whether two keys match without regard to letter case.
bool equalFold(std::string_view a, std::string_view b);

}  // namespace oxel::json
