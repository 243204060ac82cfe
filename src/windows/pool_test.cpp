// The pool against stand-in interpreters: which calls run warm, the bounds
// on how many live and how long, and the ways it gives up.
#include "windows/pool.h"

#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

namespace oxel::computer {
namespace {

using namespace std::chrono_literals;

// What the stand-ins did, shared with the test.
struct Record {
  std::mutex mu;
  std::condition_variable cv;
  // Atomic: the test reads them while the pool's threads write them.
  std::atomic<int> starts = 0, ended = 0, warmRuns = 0, coldRuns = 0;
  std::atomic<int> maxAlive = 0, alive = 0;
  std::atomic<bool> holdRuns = false;  // warm runs wait until released
  std::atomic<bool> holdCold = false;  // cold runs too
  std::atomic<int64_t> memory = 1 << 20;
  std::atomic<bool> killOnRun = false;

  void waitUntil(const std::function<bool()>& ok) {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, 5s, ok));
  }
  void release() {
    std::lock_guard lock(mu);
    holdRuns = holdCold = false;
    cv.notify_all();
  }
};

class StandIn final : public Interpreter {
 public:
  explicit StandIn(Record& r) : r_(r) {}
  ~StandIn() override {
    std::lock_guard lock(r_.mu);
    --r_.alive;
    r_.cv.notify_all();
  }
  Result<RunOutput> run(const Context&, const std::string& path,
                        const std::vector<std::string>&) override {
    std::unique_lock lock(r_.mu);
    ++r_.warmRuns;
    r_.cv.notify_all();
    r_.cv.wait(lock, [&] { return !r_.holdRuns; });
    memory_ = r_.memory;
    if (r_.killOnRun) {
      usable_ = false;
      return fail(Error("killed"));
    }
    return RunOutput{"warm " + path, 0};
  }
  bool usable() const override { return usable_; }
  int64_t memoryBytes() const override { return memory_; }
  void end() override {
    std::lock_guard lock(r_.mu);
    ++r_.ended;
    usable_ = false;
    r_.cv.notify_all();
  }

 private:
  Record& r_;
  bool usable_ = true;
  int64_t memory_ = 0;
};

// The pool counts an ended interpreter only after its object is gone.
bool poolEmptiesSoon(const InterpreterPool& pool) {
  for (int i = 0; i < 500 && pool.alive() != 0; ++i) std::this_thread::sleep_for(10ms);
  return pool.alive() == 0;
}

InterpreterStarter starter(Record& r) {
  return [&r](const Context&) -> Result<std::unique_ptr<Interpreter>> {
    std::lock_guard lock(r.mu);
    ++r.starts;
    r.maxAlive = std::max(r.maxAlive.load(), ++r.alive);
    r.cv.notify_all();
    return std::unique_ptr<Interpreter>(new StandIn(r));
  };
}

InterpreterPool::ColdRun cold(Record& r) {
  return [&r]() -> Result<RunOutput> {
    std::unique_lock lock(r.mu);
    ++r.coldRuns;
    r.cv.notify_all();
    r.cv.wait(lock, [&] { return !r.holdCold; });
    return RunOutput{"cold", 0};
  };
}

// A fresh ten-second context for each use.
Context longCtx() { return Context::background().withTimeout(10s); }

Result<RunOutput> runOne(InterpreterPool& pool, Record& r, bool retire = false) {
  return pool.run(longCtx(), {"s.ps1", {}, retire}, cold(r));
}

TEST(Pool, FirstCallRunsColdWhileOneStartsThenCallsReuseIt) {
  Record r;
  InterpreterPool pool(starter(r));
  EXPECT_EQ(runOne(pool, r)->text, "cold");
  r.waitUntil([&] { return r.starts == 1; });
  ASSERT_TRUE(pool.warmUp(longCtx()));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(runOne(pool, r)->text, "warm s.ps1");
  EXPECT_EQ(r.starts, 1) << "sequential calls share one interpreter";
  EXPECT_EQ(pool.alive(), 1u);
}

TEST(Pool, NoMoreInterpretersThanCallsAtOnce) {
  // Sequential calls that come faster than a start completes start
  // nothing more.
  Record r;
  std::promise<void> go;
  std::shared_future<void> gate = go.get_future().share();
  InterpreterPool pool([&](const Context& ctx) {
    gate.wait();
    return starter(r)(ctx);
  });
  for (int i = 0; i < 4; ++i) EXPECT_EQ(runOne(pool, r)->text, "cold");
  go.set_value();
  ASSERT_TRUE(pool.warmUp(longCtx()));
  EXPECT_EQ(r.starts, 1);
}

TEST(Pool, CallsBeyondTheCapWaitForATurn) {
  Record r;
  InterpreterPool pool(starter(r), {.maxInterpreters = 2});
  ASSERT_TRUE(pool.warmUp(longCtx()));
  r.holdRuns = r.holdCold = true;
  auto a = std::async(std::launch::async, [&] { return runOne(pool, r); });
  r.waitUntil([&] { return r.warmRuns == 1; });
  auto b = std::async(std::launch::async, [&] { return runOne(pool, r); });
  r.waitUntil([&] { return r.coldRuns == 1 && r.starts == 2; });  // b: cold; one more starts
  auto c = std::async(std::launch::async, [&] { return runOne(pool, r); });
  r.waitUntil([&] { return r.warmRuns == 2; });  // c: the new one
  auto d = std::async(std::launch::async, [&] { return runOne(pool, r); });
  EXPECT_EQ(d.wait_for(100ms), std::future_status::timeout) << "the cap is 2";
  r.release();
  for (auto* f : {&a, &b, &c, &d}) EXPECT_TRUE(f->get().has_value());
  EXPECT_EQ(r.warmRuns, 3);
  EXPECT_EQ(r.maxAlive, 2);
}

TEST(Pool, AWaitPastTheCallsLimitFailsAsAColdRunKilledAtItsLimit) {
  Record r;
  InterpreterPool pool(starter(r), {.maxInterpreters = 1});
  ASSERT_TRUE(pool.warmUp(longCtx()));
  r.holdRuns = true;
  auto busy = std::async(std::launch::async, [&] { return runOne(pool, r); });
  r.waitUntil([&] { return r.warmRuns == 1; });
  auto late = pool.run(Context::background().withTimeout(50ms), {"t.ps1", {}, false}, cold(r));
  ASSERT_FALSE(late.has_value());
  EXPECT_TRUE(late.error().is(ErrorKind::kDeadlineExceeded));
  EXPECT_TRUE(late.error().message().starts_with("powershell: ")) << late.error().message();
  EXPECT_TRUE(late.error().message().ends_with("（输出: ）")) << late.error().message();
  EXPECT_EQ(r.coldRuns, 0);
  r.release();
  EXPECT_TRUE(busy.get().has_value());
}

struct ReplaceCase {
  std::string name;
  PoolLimits limits;
  int64_t memory;
  bool retire;
  int runsBeforeEnd;  // warm runs after which the interpreter is ended
};

class Replace : public testing::TestWithParam<ReplaceCase> {};

TEST_P(Replace, EndsTheInterpreterNormallyAndStartsAnother) {
  const ReplaceCase& c = GetParam();
  Record r;
  r.memory = c.memory;
  InterpreterPool pool(starter(r), c.limits);
  ASSERT_TRUE(pool.warmUp(longCtx()));
  for (int i = 0; i < c.runsBeforeEnd; ++i) {
    EXPECT_EQ(r.ended, 0) << "after " << i << " runs";
    EXPECT_EQ(runOne(pool, r, c.retire)->text, "warm s.ps1");
  }
  r.waitUntil([&] { return r.ended == 1; });
  ASSERT_TRUE(poolEmptiesSoon(pool));
  EXPECT_EQ(runOne(pool, r)->text, "cold");  // and one more starts
  r.waitUntil([&] { return r.starts == 2; });
}

INSTANTIATE_TEST_SUITE_P(
    Pool, Replace,
    testing::Values(ReplaceCase{"After200Scripts", {}, 1 << 20, false, 200},
                    ReplaceCase{"OverItsMemory", {}, (int64_t{300} << 20) + 1, false, 1},
                    ReplaceCase{"AfterAnActivation", {}, 1 << 20, true, 1}),
    [](const auto& info) { return info.param.name; });

TEST(Pool, AtItsMemoryLimitItStays) {
  Record r;
  r.memory = int64_t{300} << 20;
  InterpreterPool pool(starter(r));
  ASSERT_TRUE(pool.warmUp(longCtx()));
  for (int i = 0; i < 3; ++i) runOne(pool, r);
  EXPECT_EQ(r.ended, 0);
  EXPECT_EQ(r.starts, 1);
}

TEST(Pool, IdleInterpretersEnd) {
  Record r;
  InterpreterPool pool(starter(r), {.idleEnd = 100ms});
  ASSERT_TRUE(pool.warmUp(longCtx()));
  runOne(pool, r);
  r.waitUntil([&] { return r.ended == 1; });
  EXPECT_TRUE(poolEmptiesSoon(pool));
}

TEST(Pool, AKilledInterpreterIsNotReused) {
  Record r;
  InterpreterPool pool(starter(r));
  ASSERT_TRUE(pool.warmUp(longCtx()));
  r.killOnRun = true;
  EXPECT_FALSE(runOne(pool, r).has_value());
  EXPECT_EQ(r.ended, 0) << "killed, not ended";
  EXPECT_EQ(pool.alive(), 0u);
  r.killOnRun = false;
  EXPECT_EQ(runOne(pool, r)->text, "cold");
  ASSERT_TRUE(pool.warmUp(longCtx()));
  EXPECT_EQ(r.starts, 2);
}

TEST(Pool, AFailedStartMakesEveryLaterCallCold) {
  Record r;
  int starts = 0;
  InterpreterPool pool([&](const Context&) -> Result<std::unique_ptr<Interpreter>> {
    ++starts;
    return fail(Error("self-test: exit status 1"));
  });
  EXPECT_EQ(runOne(pool, r)->text, "cold");
  EXPECT_FALSE(pool.warmUp(longCtx()));
  EXPECT_TRUE(pool.done());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(runOne(pool, r)->text, "cold");
  EXPECT_EQ(starts, 1);
}

TEST(Pool, ShutdownGivesUpAStartAndEndsTheIdleOnes) {
  Record r;
  std::atomic<bool> startCancelled{false};
  std::atomic<int> n{0};
  InterpreterPool pool([&](const Context& ctx) -> Result<std::unique_ptr<Interpreter>> {
    if (n++ == 0) return starter(r)(ctx);
    // The second start hangs until the pool gives it up.
    while (!ctx.done()) std::this_thread::sleep_for(5ms);
    startCancelled = true;
    return fail(*ctx.err());
  });
  ASSERT_TRUE(pool.warmUp(longCtx()));
  r.holdRuns = true;
  auto busy = std::async(std::launch::async, [&] { return runOne(pool, r); });
  r.waitUntil([&] { return r.warmRuns == 1; });
  EXPECT_EQ(runOne(pool, r)->text, "cold");  // starts the hanging one
  while (n < 2) std::this_thread::sleep_for(5ms);
  r.release();
  EXPECT_TRUE(busy.get().has_value());
  pool.shutdown();
  EXPECT_TRUE(startCancelled);
  EXPECT_EQ(r.ended, 1);
  EXPECT_TRUE(pool.done());
  EXPECT_EQ(runOne(pool, r)->text, "cold");
}

TEST(Pool, ACallThatEndsDuringShutdownEndsItsInterpreterNormally) {
  Record r;
  InterpreterPool pool(starter(r));
  ASSERT_TRUE(pool.warmUp(longCtx()));
  r.holdRuns = true;
  auto busy = std::async(std::launch::async, [&] { return runOne(pool, r); });
  r.waitUntil([&] { return r.warmRuns == 1; });
  pool.shutdown();
  EXPECT_EQ(r.ended, 0) << "busy interpreters are not cut";
  r.release();
  EXPECT_TRUE(busy.get().has_value());
  EXPECT_EQ(r.ended, 1);
  EXPECT_EQ(pool.alive(), 0u);
}

}  // namespace
}  // namespace oxel::computer
