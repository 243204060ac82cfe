// parseDumpRows on a dump of 300 rows, the most one window yields.
#include <benchmark/benchmark.h>

#include "windows/elements.h"
#include "base/format.h"

namespace {

std::string dump300() {
  std::string s = "0|1|Window|无标题 - 记事本|||-8|-8|1936|1056|1|1313638\r\n";
  for (int i = 1; i < 300; ++i) {
    s += oxel::cat(i % 6 + 1, "|1.", i, ".", i % 7 + 1, "|Button|按钮 名称 ", i,
                   " with some English text|value ", i, "|help text for the element|",
                   10 * i, "|", 20 * i, "|120|32|", i % 2, "\r\n");
  }
  return s;
}

void BM_ParseDumpRows300(benchmark::State& state) {
  const std::string text = dump300();
  for (auto _ : state) {
    auto nodes = oxel::computer::parseDumpRows(text);
    benchmark::DoNotOptimize(nodes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseDumpRows300);

}  // namespace

BENCHMARK_MAIN();
