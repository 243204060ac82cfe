#include "mcpserver/era.h"

#include <cstdint>

#include "base/format.h"

namespace oxel::mcp {

using json::Value;

const std::vector<std::string> kModernVersions = {"2026-07-28"};

namespace {

const Value* metaOf(const Value* params) {
  if (params == nullptr || !params->isObject()) return nullptr;
  const Value* meta = params->find("_meta");
  return meta != nullptr && meta->isObject() ? meta : nullptr;
}

int base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::optional<std::string> base64Decode(std::string_view s) {
  if (s.size() % 4 != 0) return std::nullopt;
  size_t pad = 0;
  while (pad < 2 && pad < s.size() && s[s.size() - 1 - pad] == '=') ++pad;
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (size_t i = 0; i < s.size() - pad; ++i) {
    const int d = base64Digit(s[i]);
    if (d < 0) return std::nullopt;
    acc = (acc << 6) | uint32_t(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

bool plainHeaderChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u == '\t' || (u >= 0x20 && u <= 0x7E);
}

// Why one mirrored header does not fit its body value, or nothing.
std::optional<std::string> mismatch(const std::optional<std::string>& sent,
                                    std::string_view header,
                                    std::string_view body, bool encoded) {
  if (!sent) return cat("header mismatch: ", header, " is missing");
  std::optional<std::string> text = encoded ? headerText(*sent) : *sent;
  if (!text) return cat("header mismatch: ", header, " is malformed");
  if (*text != body) {
    return cat("header mismatch: ", header, " ", quote(*text),
               " differs from the body's ", quote(body));
  }
  return std::nullopt;
}

}  // namespace

bool isModernRequest(std::string_view method, const Value* params) {
  if (method == "server/discover") return true;
  const Value* meta = metaOf(params);
  return meta != nullptr && meta->find(kVersionKey) != nullptr;
}

Result<std::string> declaredVersion(const Value* params) {
  const Value* meta = metaOf(params);
  if (meta == nullptr) return fail("invalid params: missing _meta");
  const Value* v = meta->find(kVersionKey);
  if (v == nullptr || !v->isString()) {
    return fail(cat("invalid params: _meta lacks the string ",
                    quote(kVersionKey)));
  }
  const Value* caps = meta->find(kCapabilitiesKey);
  if (caps == nullptr || !caps->isObject()) {
    return fail(cat("invalid params: _meta lacks the object ",
                    quote(kCapabilitiesKey)));
  }
  return v->asString();
}

bool isModernVersion(std::string_view version) {
  for (const auto& v : kModernVersions) {
    if (v == version) return true;
  }
  return false;
}

std::optional<std::string> headerText(std::string_view value) {
  constexpr std::string_view kOpen = "=?base64?", kClose = "?=";
  if (value.size() >= kOpen.size() + kClose.size() &&
      value.starts_with(kOpen) && value.ends_with(kClose)) {
    return base64Decode(value.substr(
        kOpen.size(), value.size() - kOpen.size() - kClose.size()));
  }
  for (char c : value) {
    if (!plainHeaderChar(c)) return std::nullopt;
  }
  return std::string(value);
}

std::optional<std::string> headerMismatch(const MirrorHeaders& headers,
                                          std::string_view version,
                                          std::string_view method,
                                          const Value* params) {
  if (auto why = mismatch(headers.protocolVersion, "MCP-Protocol-Version",
                          version, false)) {
    return why;
  }
  if (auto why = mismatch(headers.method, "Mcp-Method", method, false)) {
    return why;
  }
  if (method != "tools/call") return std::nullopt;
  const Value* name = params != nullptr && params->isObject()
                          ? params->find("name")
                          : nullptr;
  const std::string body =
      name != nullptr && name->isString() ? name->asString() : std::string();
  return mismatch(headers.name, "Mcp-Name", body, true);
}

}  // namespace oxel::mcp
