// The script runner's overhead: run() of a trivial interpreter against a
// bare posix_spawn and waitpid of the same program.
#include <spawn.h>
#include <sys/wait.h>

#include <benchmark/benchmark.h>

#include "windows/runner.h"

extern char** environ;

namespace {

void BM_BareSpawnWait(benchmark::State& state) {
  char* argv[] = {const_cast<char*>("true"), nullptr};
  for (auto _ : state) {
    pid_t pid;
    if (posix_spawnp(&pid, "true", nullptr, nullptr, argv, environ) != 0) {
      state.SkipWithError("spawn failed");
      break;
    }
    int status;
    waitpid(pid, &status, 0);
  }
}
BENCHMARK(BM_BareSpawnWait)->UseRealTime()->MinTime(2.0);

void BM_RunnerTrivial(benchmark::State& state) {
  const oxel::Context ctx = oxel::Context::background();
  for (auto _ : state) {
    auto r = oxel::computer::run(ctx, "true", {});
    if (!r) {
      state.SkipWithError(r.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_RunnerTrivial)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
