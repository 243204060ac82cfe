// The options of the `serve` mode (address, path, bearer token) and the
// token generated when none is given.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace oxel::mcp {

/// What `serve` runs with.
struct ServeArgs {
  std::string addr;
  std::string token;
  std::string path;
  bool tokenGenerated = false;  // made here, so only the log can tell it
};

/// n bytes from a cryptographic random source.
using RandomSource = std::function<Result<std::string>(size_t n)>;

/// Number of random bytes in a generated token (twice as many hex digits).
inline constexpr size_t kTokenBytes = 24;

/// The lowercase hexadecimal form of bytes, high half first.
std::string hexLower(std::string_view bytes);

/// A fresh token: 24 bytes from the source as 48 lowercase hex digits.
Result<std::string> generateToken(const RandomSource& random);

/// Parses the arguments after "serve"; the token, when none is given, comes
/// from the OS's cryptographic source.
Result<ServeArgs> ParseServeArgs(const std::vector<std::string>& args,
                                 std::string_view defaultAddr);

/// ParseServeArgs with the random source chosen by the caller.
Result<ServeArgs> ParseServeArgs(const std::vector<std::string>& args,
                                 std::string_view defaultAddr,
                                 const RandomSource& random);

}  // namespace oxel::mcp
