/*
 * Parses the serve arguments as option and value pairs, then chooses the token in order. First
 * comes --token or --token-file (never both), then the environment value, then a fresh one of 24
 * random bytes in lowercase hex. The two shorter overloads only fill TokenSources and call the
 * third.
 */
#include "mcpserver/serveargs.h"

#include <cstdlib>

#include "base/format.h"
#include "base/sysio.h"

namespace oxel::mcp {

namespace {

// The option an argument names, without its one or two dashes; empty when
// it names none of ours.
std::string_view optionName(std::string_view arg) {
  // Only an exact name after exactly one or two dashes matches, so "---addr", "--Addr" and
  // "--addr=x" all give empty.
  for (std::string_view name : {"addr", "path", "token", "token-file"}) {
    if (arg.size() == name.size() + 1 && arg[0] == '-' &&
        arg.substr(1) == name) {
      return name;
    }
    if (arg.size() == name.size() + 2 && arg.starts_with("--") &&
        arg.substr(2) == name) {
      return name;
    }
  }
  return {};
}

std::string withLeadingSlash(std::string_view path) {
  if (path.starts_with('/')) return std::string(path);
  // "mcp" becomes "/mcp", and an empty path becomes "/".
  return cat("/", path);
}

}  // namespace

std::string hexLower(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    // High half first: the byte 0xab gives "a" and then "b".
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

Result<std::string> generateToken(const RandomSource& random) {
  Result<std::string> bytes = random(kTokenBytes);
  if (!bytes) {
    return fail(Error::withCause(
        cat("生成随机 token: ", bytes.error().message()), bytes.error()));
  }
  // A short read is refused, so a generated token always has 48 digits.
  if (bytes->size() != kTokenBytes) {
    return fail(cat("生成随机 token: short read of ", bytes->size(), " bytes"));
  }
  return hexLower(*bytes);
}

Result<ServeArgs> ParseServeArgs(const std::vector<std::string>& args,
                                 std::string_view defaultAddr) {
  // Unset gives nullopt, while a set but empty variable passes "" on, which later counts as no
  // token.
  const char* env = std::getenv(kTokenEnv);
  return ParseServeArgs(
      args, defaultAddr,
      TokenSources{.random = sysio::randomBytes,
                   .readFile = [](const std::string& path) {
                     return sysio::readPrivateFile(path, kMaxTokenFile);
                   },
                   .env = env ? std::optional<std::string>(env) : std::nullopt});
}

Result<ServeArgs> ParseServeArgs(const std::vector<std::string>& args,
                                 std::string_view defaultAddr,
                                 const RandomSource& random) {
  return ParseServeArgs(args, defaultAddr, TokenSources{.random = random});
}

namespace {

// The token of a token file: its text less the line break (and blanks)
// an editor leaves at the end.
Result<std::string> tokenFromFile(const TokenSources& sources, const std::string& path) {
  // The RandomSource overload supplies no readFile, so --token-file fails there.
  if (!sources.readFile) return fail("--token-file 不可用");
  auto text = sources.readFile(path);
  if (!text) return fail(Error::wrap("--token-file", text.error()));
  std::string_view t = *text;
  // Only trailing blanks and line breaks go: " s3cret \r\n" yields " s3cret".
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r' || t.back() == ' ' ||
                        t.back() == '\t')) {
    t.remove_suffix(1);
  }
  // A file holding only blanks is an error, not a reason to generate a token.
  if (t.empty()) return fail(cat("--token-file ", path, " 为空"));
  return std::string(t);
}

}  // namespace

Result<ServeArgs> ParseServeArgs(const std::vector<std::string>& args,
                                 std::string_view defaultAddr,
                                 const TokenSources& sources) {
  ServeArgs out{.addr = std::string(defaultAddr), .path = "/mcp"};
  std::optional<std::string> token, tokenFile;
  // Steps by two, so each option takes the next argument as its value even when it looks like an
  // option; a repeated option overwrites the earlier one.
  for (size_t i = 0; i < args.size(); i += 2) {
    const std::string_view name = optionName(args[i]);
    if (name.empty()) {
      return fail(cat("未知参数 ", quote(args[i]),
                      "（serve 用法: serve --addr 127.0.0.1:7610 --token-file 文件）"));
    }
    if (i + 1 >= args.size()) return fail(cat("--", name, " 缺少值"));
    const std::string& value = args[i + 1];
    if (name == "addr") {
      out.addr = value;
    } else if (name == "path") {
      out.path = withLeadingSlash(value);
    } else if (name == "token") {
      token = value;
    } else {
      tokenFile = value;
    }
  }
  // Checked after the loop, so the order of the two options does not matter.
  if (token && tokenFile) return fail("--token 与 --token-file 只能给出一个");
  if (tokenFile) {
    auto t = tokenFromFile(sources, *tokenFile);
    if (!t) return fail(t.error());
    token = std::move(*t);
  } else if (!token && sources.env) {
    token = *sources.env;
  }
  // An empty token falls through to generation.
  if (token && !token->empty()) {
    out.token = std::move(*token);
    return out;
  }
  // The random source is called only here, so a given token needs none.
  Result<std::string> generated = generateToken(sources.random);
  if (!generated) return fail(generated.error());
  out.token = std::move(*generated);
  out.tokenGenerated = true;
  return out;
}

}  // namespace oxel::mcp
