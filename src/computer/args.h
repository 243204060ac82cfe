// Decoding of a tool call's raw JSON arguments into the handler's record:
// keys without regard to case (an exact match first), null leaves a field
// as it is, integers only when written without fraction or exponent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "mcpserver/json.h"

namespace oxel::computer {

/// Reads fields one after another; the first failure sticks and every
/// later read is skipped, so a handler checks status() once at the end.
class ArgReader {
 public:
  /// Parses the raw arguments: an object, or null (read as empty).
  explicit ArgReader(std::string_view raw);

  /// A JSON string.
  ArgReader& text(std::string_view key, std::string& out);

  /// A JSON number without fraction or exponent, within 64 bits.
  ArgReader& integer(std::string_view key, int64_t& out);

  /// Like integer(), but a missing or null key leaves the value not given.
  ArgReader& optInteger(std::string_view key, std::optional<int64_t>& out);

  /// Any JSON number; beyond the double range it saturates to infinity.
  ArgReader& number(std::string_view key, double& out);

  /// The first failure, or success.
  const Status& status() const { return status_; }

 private:
  // The member for a key, or null when absent, null-valued or failed.
  const json::Value* member(std::string_view key) const;
  void failWith(std::string message);

  json::Value obj_;
  Status status_;
};

/// Decodes a record type that has `void read(ArgReader&)`.
template <class Rec>
Result<Rec> decodeArgs(std::string_view raw) {
  ArgReader r(raw);
  Rec rec;
  rec.read(r);
  if (!r.status()) return std::unexpected(r.status().error());
  return rec;
}

}  // namespace oxel::computer
