#include "mcpserver/serveargs.h"

#include "base/format.h"
#include "base/sysio.h"

namespace oxel::mcp {

namespace {

// The option an argument names, without its one or two dashes; empty when
// it names none of ours.
std::string_view optionName(std::string_view arg) {
  for (std::string_view name : {"addr", "path", "token"}) {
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
  return cat("/", path);
}

}  // namespace

std::string hexLower(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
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
  if (bytes->size() != kTokenBytes) {
    return fail(cat("生成随机 token: short read of ", bytes->size(), " bytes"));
  }
  return hexLower(*bytes);
}

Result<ServeArgs> ParseServeArgs(const std::vector<std::string>& args,
                                 std::string_view defaultAddr) {
  return ParseServeArgs(args, defaultAddr, sysio::randomBytes);
}

Result<ServeArgs> ParseServeArgs(const std::vector<std::string>& args,
                                 std::string_view defaultAddr,
                                 const RandomSource& random) {
  ServeArgs out{.addr = std::string(defaultAddr), .path = "/mcp"};
  for (size_t i = 0; i < args.size(); i += 2) {
    const std::string_view name = optionName(args[i]);
    if (name.empty()) {
      return fail(cat("未知参数 ", quote(args[i]),
                      "（serve 用法: serve --addr 127.0.0.1:7610 --token xxx）"));
    }
    if (i + 1 >= args.size()) return fail(cat("--", name, " 缺少值"));
    const std::string& value = args[i + 1];
    if (name == "addr") {
      out.addr = value;
    } else if (name == "path") {
      out.path = withLeadingSlash(value);
    } else {
      out.token = value;
    }
  }
  if (out.token.empty()) {
    Result<std::string> token = generateToken(random);
    if (!token) return fail(token.error());
    out.token = std::move(*token);
    out.tokenGenerated = true;
  }
  return out;
}

}  // namespace oxel::mcp
