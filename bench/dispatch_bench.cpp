// Dispatch cost for the messages a host sends most (ping, tools/list) and
// for a tools/call that carries a 5 MB argument, against reading that
// message alone.
#include <benchmark/benchmark.h>

#include "mcpserver/json.h"
#include "mcpserver/server.h"

namespace {

using namespace oxel;

mcp::Server& benchServer() {
  static mcp::Server server("bench", "1");
  return server;
}

void addTools(mcp::Server& s) {
  for (int i = 0; i < 14; ++i) {
    s.Add({.name = "tool_" + std::to_string(i),
           .description = std::string(300, 'd'),
           .schema = json::Value::map(
               {{"type", "object"},
                {"properties",
                 json::Value::map({{"a", json::Value::map({{"type", "string"},
                                                           {"description", "参数"}})}})},
                {"required", json::Array{}}}),
           .readOnly = i % 2 == 0,
           .handler = [](const Context&, std::string_view args) -> mcp::ToolResult {
             return std::vector<mcp::Content>{mcp::Text(std::to_string(args.size()))};
           }});
  }
}

const std::string& bigCall() {
  static const std::string msg =
      R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"tool_1","arguments":{"a":")" +
      std::string(5 << 20, 'x') + "\"}}}\n";
  return msg;
}

void BM_Ping(benchmark::State& state) {
  const std::string msg = R"({"jsonrpc":"2.0","id":12345,"method":"ping","params":{}})" "\n";
  for (auto _ : state) {
    benchmark::DoNotOptimize(benchServer().Dispatch(Context::background(), msg));
  }
}
BENCHMARK(BM_Ping);

void BM_ToolsList(benchmark::State& state) {
  static bool once = (addTools(benchServer()), true);
  (void)once;
  const std::string msg = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
  for (auto _ : state) {
    benchmark::DoNotOptimize(benchServer().Dispatch(Context::background(), msg));
  }
}
BENCHMARK(BM_ToolsList);

void BM_Call5MB(benchmark::State& state) {
  static bool once = (addTools(benchServer()), true);
  (void)once;
  for (auto _ : state) {
    benchmark::DoNotOptimize(benchServer().Dispatch(Context::background(), bigCall()));
  }
  state.SetBytesProcessed(state.iterations() * int64_t(bigCall().size()));
}
BENCHMARK(BM_Call5MB)->Unit(benchmark::kMillisecond);

// The reference for the 5 MB call: reading the same message once.
void BM_Read5MB(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(json::parse(bigCall()));
  state.SetBytesProcessed(state.iterations() * int64_t(bigCall().size()));
}
BENCHMARK(BM_Read5MB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
