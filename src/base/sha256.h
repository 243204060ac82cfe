// SHA-256 (FIPS 180-4), for digests the program records or checks: the
// audit log names a text by its length and digest instead of the text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace oxel {

/// A running SHA-256: add bytes in any pieces, then take the digest once.
class Sha256 {
 public:
  Sha256();
  void add(std::string_view bytes);
  /// The 32-byte digest; the object is spent afterwards.
  std::array<uint8_t, 32> digest();

 private:
  void block(const uint8_t* p);

  std::array<uint32_t, 8> h_;
  std::array<uint8_t, 64> buf_{};
  size_t used_ = 0;
  uint64_t bits_ = 0;
};

/// Bytes in lower-case hexadecimal, two digits each.
std::string hexLower(std::string_view bytes);

/// The digest of the bytes in lower-case hexadecimal (64 characters).
std::string sha256Hex(std::string_view bytes);

/// HMAC-SHA256 (RFC 2104) of the message under the key, in lower-case
/// hexadecimal: a value only the key's holder can make.
std::string hmacSha256Hex(std::string_view key, std::string_view message);

}  // namespace oxel
