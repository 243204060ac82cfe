#include "mcpserver/http_worker.h"

namespace oxel::mcp {

Worker::~Worker() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Worker::run(std::function<void()> job) {
  {
    std::lock_guard lock(mu_);
    next_ = std::move(job);
    if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
  }
  cv_.notify_all();
}

void Worker::wait() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return !next_ && !running_; });
}

void Worker::loop() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [this] { return next_ || stop_; });
    if (!next_) return;  // stopping with nothing left to run
    std::function<void()> job = std::move(*next_);
    next_.reset();
    running_ = true;
    lock.unlock();
    job();  // a job may hand over the next one before it returns
    job = nullptr;
    lock.lock();
    running_ = false;
    cv_.notify_all();
  }
}

}  // namespace oxel::mcp
