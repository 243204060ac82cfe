#include "computer/args.h"

#include <cstdlib>

#include "base/format.h"
#include "base/numbers.h"

namespace oxel::computer {

namespace {

// The kind with its article, as the argument errors word it.
std::string kindPhrase(const json::Value& v) {
  switch (v.kind()) {
    case json::Value::Kind::kNull: return "null";
    case json::Value::Kind::kBool: return "a boolean";
    case json::Value::Kind::kNumber: return "a number";
    case json::Value::Kind::kString: return "a string";
    case json::Value::Kind::kArray: return "an array";
    case json::Value::Kind::kObject: return "an object";
  }
  return "a value";
}

// The value as shown in a message: numbers as written, else their kind.
std::string shown(const json::Value& v) {
  return v.isNumber() ? v.numberText() : kindPhrase(v);
}

}  // namespace

ArgReader::ArgReader(std::string_view raw) {
  auto parsed = json::parse(raw);
  if (!parsed) {
    status_ = std::unexpected(parsed.error());
    return;
  }
  if (parsed->isNull()) return;  // no arguments at all
  if (!parsed->isObject()) {
    failWith(cat("arguments must be a JSON object, not ", kindPhrase(*parsed)));
    return;
  }
  obj_ = std::move(*parsed);
}

void ArgReader::failWith(std::string message) {
  if (status_) status_ = fail(std::move(message));
}

const json::Value* ArgReader::member(std::string_view key) const {
  if (!status_) return nullptr;
  const json::Value* v = obj_.find(key);
  return v == nullptr || v->isNull() ? nullptr : v;
}

ArgReader& ArgReader::text(std::string_view key, std::string& out) {
  const json::Value* v = member(key);
  if (v == nullptr) return *this;
  if (!v->isString()) {
    failWith(cat("argument ", quote(key), " must be a string, not ", shown(*v)));
    return *this;
  }
  out = v->asString();
  return *this;
}

ArgReader& ArgReader::integer(std::string_view key, int64_t& out) {
  std::optional<int64_t> v;
  optInteger(key, v);
  if (v) out = *v;
  return *this;
}

ArgReader& ArgReader::optInteger(std::string_view key,
                                 std::optional<int64_t>& out) {
  const json::Value* v = member(key);
  if (v == nullptr) return *this;
  // JSON already excludes a plus sign and leading zeros; what is left to
  // refuse is a fraction, an exponent and the out-of-range.
  std::optional<int64_t> n;
  if (v->isNumber()) n = parseInt64(v->numberText());
  if (!n) {
    failWith(cat("argument ", quote(key), " must be a 64-bit integer, not ",
                 shown(*v)));
    return *this;
  }
  out = n;
  return *this;
}

ArgReader& ArgReader::number(std::string_view key, double& out) {
  const json::Value* v = member(key);
  if (v == nullptr) return *this;
  if (!v->isNumber()) {
    failWith(cat("argument ", quote(key), " must be a number, not ", shown(*v)));
    return *this;
  }
  // strtod saturates to infinity (or zero) beyond the double range; the
  // numbers the parser produced are in the C locale's syntax.
  const std::string& raw = v->numberText();
  out = std::strtod(raw.c_str(), nullptr);
  return *this;
}

}  // namespace oxel::computer
