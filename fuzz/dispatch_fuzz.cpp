// Feeds arbitrary bytes to Dispatch. Beyond crashes and sanitizer reports it
// checks what every transport relies on: an answer is one line of valid JSON.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "mcpserver/json.h"
#include "mcpserver/server.h"

namespace {

using namespace oxel;

mcp::Server& fuzzServer() {
  static mcp::Server* s = [] {
    auto* server = new mcp::Server("fuzz", "1");
    server->Add({.name = "echo",
                 .readOnly = true,
                 .handler = [](const Context&, std::string_view args)
                     -> mcp::ToolResult {
                   auto v = json::parse(args);
                   if (!v) return std::unexpected(v.error());
                   return std::vector<mcp::Content>{mcp::Text(json::write(*v))};
                 }});
    server->Add({.name = "boom",
                 .handler = [](const Context&, std::string_view)
                     -> mcp::ToolResult { throw std::runtime_error("boom"); }});
    return server;
  }();
  return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view msg(reinterpret_cast<const char*>(data), size);
  auto resp = fuzzServer().Dispatch(Context::background(), msg);
  if (!resp) return 0;
  if (resp->find('\n') != std::string::npos) std::abort();
  if (!json::parse(*resp)) std::abort();
  return 0;
}
