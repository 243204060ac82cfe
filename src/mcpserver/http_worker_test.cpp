#include "mcpserver/http_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace oxel::mcp {
namespace {

// The connection hands the next job over from inside the running one (the
// answer is posted before the job returns); it must still run.
TEST(WorkerConcurrent, JobHandedOverWhileThePreviousFinishes) {
  Worker w;
  std::atomic<int> ran{0};
  constexpr int kJobs = 2000;
  std::promise<void> done;
  std::function<void()> step = [&] {
    if (++ran == kJobs) {
      done.set_value();
      return;
    }
    w.run(step);
  };
  w.run(step);
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(20)),
            std::future_status::ready)
      << "stalled after " << ran.load() << " jobs";
  w.wait();
  EXPECT_EQ(ran.load(), kJobs);
}

TEST(WorkerConcurrent, WaitReturnsOnlyAfterTheJob) {
  Worker w;
  std::atomic<bool> finished{false};
  w.run([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    finished = true;
  });
  w.wait();
  EXPECT_TRUE(finished.load());
}

}  // namespace
}  // namespace oxel::mcp
