// One long-lived thread that runs jobs one at a time, so a connection can
// keep watching its socket while a request is being handled.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace oxel::mcp {

class Worker {
 public:
  Worker() = default;
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  /// Runs what was handed over, then ends the thread.
  ~Worker();

  /// Hands a job to the worker's thread (started on first use). A job may
  /// be handed over while the previous one is still finishing; it runs next.
  void run(std::function<void()> job);

  /// Waits until no job is waiting or running.
  void wait();

 private:
  void loop();

  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<std::function<void()>> next_;
  bool running_ = false;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace oxel::mcp
