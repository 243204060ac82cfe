// The stateless era (protocol 2026-07-28 and later) beside the initialize
// era: which requests belong to it, what their per-request metadata must
// hold, and how HTTP headers that mirror the body are checked.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "mcpserver/json.h"

namespace oxel::mcp {

/// The stateless versions, served from each request's own metadata.
extern const std::vector<std::string> kModernVersions;

inline constexpr std::string_view kVersionKey =
    "io.modelcontextprotocol/protocolVersion";
inline constexpr std::string_view kCapabilitiesKey =
    "io.modelcontextprotocol/clientCapabilities";
inline constexpr std::string_view kServerInfoKey =
    "io.modelcontextprotocol/serverInfo";

inline constexpr int kInvalidParams = -32602;
inline constexpr int kHeaderMismatch = -32020;
inline constexpr int kUnsupportedVersion = -32022;

/// How long a client may keep a tools/list or server/discover answer: the
/// registry is filled at start and not changed while serving.
inline constexpr int kListTtlMs = 300000;
/// The tool list holds nothing of any one user.
inline constexpr std::string_view kListCacheScope = "public";

/// The HTTP header values mirroring a request's body; an absent member was
/// not sent.
struct MirrorHeaders {
  std::optional<std::string> protocolVersion;  // MCP-Protocol-Version
  std::optional<std::string> method;           // Mcp-Method
  std::optional<std::string> name;             // Mcp-Name
};

/// Whether a request is served statelessly: its _meta names a protocol
/// version, or its method exists only in the stateless era.
bool isModernRequest(std::string_view method, const json::Value* params);

/// The version a stateless request declares, or why its metadata is
/// malformed (the required members missing or of the wrong kind).
Result<std::string> declaredVersion(const json::Value* params);

/// Whether the version is one of kModernVersions.
bool isModernVersion(std::string_view version);

/// Why the mirrored headers do not fit the body (a header missing, holding
/// characters a plain value may not, or differing), or nothing when they do.
std::optional<std::string> headerMismatch(const MirrorHeaders& headers,
                                          std::string_view version,
                                          std::string_view method,
                                          const json::Value* params);

/// A header value as sent or, in the "=?base64?...?=" form, decoded;
/// nothing when the form is malformed or a plain value has characters
/// outside visible ASCII, space and tab.
std::optional<std::string> headerText(std::string_view value);

}  // namespace oxel::mcp
