#include "mcpserver/era.h"

#include <gtest/gtest.h>

namespace oxel::mcp {
namespace {

using json::Value;

Value params(std::string_view text) { return *json::parse(text); }

struct TextCase {
  std::string in;
  std::optional<std::string> want;
};

TEST(Era, HeaderTextDecodesTheBase64FormAndRefusesUnsafeBytes) {
  const TextCase cases[] = {
      {"us-west1", "us-west1"},
      {"with space\tand tab", "with space\tand tab"},
      {"=?base64?SGVsbG8sIOS4lueVjA==?=", "Hello, \xE4\xB8\x96\xE7\x95\x8C"},
      {"=?base64?IHBhZGRlZCA=?=", " padded "},
      {"=?base64?PT9iYXNlNjQ/bGl0ZXJhbD89?=", "=?base64?literal?="},
      {"=?base64??=", ""},
      {"=?base64?abc?=", std::nullopt},      // not a whole number of quads
      {"=?base64?ab!d?=", std::nullopt},     // not the alphabet
      {"=?BASE64?YQ==?=", "=?BASE64?YQ==?="},  // the markers are lower case
      {"caf\xC3\xA9", std::nullopt},          // not plain ASCII
      {"a\x01z", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(headerText(c.in), c.want) << c.in;
  }
}

TEST(Era, ModernRequestsAreThoseNamingAVersionOrDiscovering) {
  const Value withVersion = params(
      R"({"_meta":{"io.modelcontextprotocol/protocolVersion":"1900-01-01"}})");
  const Value otherMeta = params(R"({"_meta":{"progressToken":1}})");
  const Value metaNotObject = params(R"({"_meta":"x"})");
  EXPECT_TRUE(isModernRequest("tools/list", &withVersion));
  EXPECT_TRUE(isModernRequest("server/discover", nullptr));
  EXPECT_FALSE(isModernRequest("tools/list", &otherMeta));
  EXPECT_FALSE(isModernRequest("tools/list", &metaNotObject));
  EXPECT_FALSE(isModernRequest("initialize", nullptr));
}

TEST(Era, DeclaredVersionNeedsVersionAndCapabilities) {
  struct Case {
    std::string params;
    std::optional<std::string> version;  // nullopt: malformed
  };
  const Case cases[] = {
      {R"({"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28",)"
       R"("io.modelcontextprotocol/clientCapabilities":{}}})",
       "2026-07-28"},
      {R"({"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28"}})",
       std::nullopt},
      {R"({"_meta":{"io.modelcontextprotocol/protocolVersion":7,)"
       R"("io.modelcontextprotocol/clientCapabilities":{}}})",
       std::nullopt},
      {R"({"_meta":{"io.modelcontextprotocol/protocolVersion":"x",)"
       R"("io.modelcontextprotocol/clientCapabilities":[]}})",
       std::nullopt},
      {R"({})", std::nullopt},
      {R"([])", std::nullopt},
  };
  for (const auto& c : cases) {
    const Value p = params(c.params);
    Result<std::string> got = declaredVersion(&p);
    EXPECT_EQ(got ? std::optional(*got) : std::nullopt, c.version) << c.params;
  }
  EXPECT_FALSE(declaredVersion(nullptr));
}

TEST(Era, HeadersMustMirrorTheBody) {
  const Value call = params(R"({"name":"computer_wait"})");
  const MirrorHeaders good{.protocolVersion = "2026-07-28",
                           .method = "tools/call",
                           .name = "computer_wait"};
  EXPECT_FALSE(headerMismatch(good, "2026-07-28", "tools/call", &call));
  MirrorHeaders encoded = good;
  encoded.name = "=?base64?Y29tcHV0ZXJfd2FpdA==?=";
  EXPECT_FALSE(headerMismatch(encoded, "2026-07-28", "tools/call", &call));

  struct Case {
    std::string what;
    MirrorHeaders headers;
  };
  const Case bad[] = {
      {"version missing", {.method = "tools/call", .name = "computer_wait"}},
      {"version differs",
       {.protocolVersion = "2025-11-25", .method = "tools/call",
        .name = "computer_wait"}},
      {"method missing", {.protocolVersion = "2026-07-28", .name = "computer_wait"}},
      {"method differs",
       {.protocolVersion = "2026-07-28", .method = "tools/list",
        .name = "computer_wait"}},
      {"method case differs",
       {.protocolVersion = "2026-07-28", .method = "TOOLS/CALL",
        .name = "computer_wait"}},
      {"name missing", {.protocolVersion = "2026-07-28", .method = "tools/call"}},
      {"name differs",
       {.protocolVersion = "2026-07-28", .method = "tools/call",
        .name = "computer_click"}},
      {"name badly encoded",
       {.protocolVersion = "2026-07-28", .method = "tools/call",
        .name = "=?base64?%%%%?="}},
  };
  for (const auto& c : bad) {
    EXPECT_TRUE(headerMismatch(c.headers, "2026-07-28", "tools/call", &call))
        << c.what;
  }
  // Only tools/call mirrors a name.
  const MirrorHeaders list{.protocolVersion = "2026-07-28", .method = "tools/list"};
  EXPECT_FALSE(headerMismatch(list, "2026-07-28", "tools/list", nullptr));
}

}  // namespace
}  // namespace oxel::mcp
