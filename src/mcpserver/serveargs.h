// The options of the `serve` mode (address, path, bearer token) and the
// token generated when none is given.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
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

/// The environment variable that may hold the token: unlike `--token`, it
/// is not shown to other users of the machine (by ps or /proc).
inline constexpr const char* kTokenEnv = "OXEL_TOKEN";

/// The longest token file read.
inline constexpr size_t kMaxTokenFile = 4096;

/// Where the token may come from besides `--token`.
struct TokenSources {
  RandomSource random;
  /// The text of a `--token-file`, refused when others may read it.
  std::function<Result<std::string>(const std::string& path)> readFile;
  /// The value of kTokenEnv, when it is set.
  std::optional<std::string> env;
};

/// Number of random bytes in a generated token (twice as many hex digits).
inline constexpr size_t kTokenBytes = 24;

/// The lowercase hexadecimal form of bytes, high half first.
std::string hexLower(std::string_view bytes);

/// A fresh token: 24 bytes from the source as 48 lowercase hex digits.
Result<std::string> generateToken(const RandomSource& random);

/// Parses the arguments after "serve". The token is the first of:
/// `--token TOKEN`, `--token-file PATH` (its text without the line break
/// at its end; the file only its owner may read), the kTokenEnv variable,
/// and a fresh one from the OS's cryptographic source; an empty `--token`
/// or variable counts as none given. `--token` and `--token-file` together
/// are refused, and so is a token file without a token.
Result<ServeArgs> ParseServeArgs(const std::vector<std::string>& args,
                                 std::string_view defaultAddr);

/// ParseServeArgs with the token's sources chosen by the caller.
Result<ServeArgs> ParseServeArgs(const std::vector<std::string>& args,
                                 std::string_view defaultAddr,
                                 const TokenSources& sources);

/// ParseServeArgs with the random source chosen by the caller, and no
/// token file or environment.
Result<ServeArgs> ParseServeArgs(const std::vector<std::string>& args,
                                 std::string_view defaultAddr,
                                 const RandomSource& random);

}  // namespace oxel::mcp
