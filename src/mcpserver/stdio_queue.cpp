#include "mcpserver/stdio_queue.h"

#include "base/heap.h"
#include "mcpserver/json.h"

namespace oxel::mcp {

std::string requestIdKey(std::string_view line) {
  Result<json::Value> msg = json::parse(line);
  if (!msg || !msg->isObject()) return {};
  const json::Value* id = msg->find("id");
  return id != nullptr && !id->isNull() ? json::write(*id) : std::string();
}

StdioQueue::StdioQueue(ByteSink& sink, size_t maxBytes)
    : sink_(sink), maxBytes_(maxBytes) {}

void StdioQueue::push(QueuedLine line) {
  std::unique_lock lock(mu_);
  // One line always gets in, however long: the limit only stops a flood.
  changed_.wait(lock, [&] { return lines_.empty() || bytes_ <= maxBytes_; });
  bytes_ += line.text.size();
  lines_.push_back(std::move(line));
  changed_.notify_all();
}

void StdioQueue::end(Status st) {
  std::lock_guard lock(mu_);
  ended_ = true;
  readStatus_ = std::move(st);
  changed_.notify_all();
}

void StdioQueue::cancel(std::string_view idKey) {
  if (idKey.empty()) return;
  std::optional<Context> toCancel;
  {
    std::lock_guard lock(mu_);
    if (running_ && requestIdKey(runningText_) == idKey) {
      runningCancelled_ = true;
      toCancel = runningCtx_;
    } else {
      for (QueuedLine& l : lines_) {
        if (!l.cancelled && requestIdKey(l.text) == idKey) l.cancelled = true;
      }
    }
  }
  // Outside the lock: ending the call runs its clean-up callbacks.
  if (toCancel) toCancel->cancel();
}

bool StdioQueue::busy() const {
  std::lock_guard lock(mu_);
  return running_;
}

void StdioQueue::writeLine(std::string_view text) {
  std::lock_guard lock(mu_);
  writeLocked(text);
}

void StdioQueue::writeLocked(std::string_view text) {
  out_.assign(text);
  out_ += '\n';
  sink_.write(out_);  // a host that stopped reading does not end the loop
  if (out_.capacity() >= heap::kLargeMessage) {
    std::string().swap(out_);
    heap::release();
  }
}

std::optional<std::string_view> StdioQueue::next(const Context& parent,
                                                 Context& callCtx) {
  std::unique_lock lock(mu_);
  for (;;) {
    changed_.wait(lock, [&] { return !lines_.empty() || ended_; });
    if (lines_.empty()) return std::nullopt;
    QueuedLine line = std::move(lines_.front());
    lines_.pop_front();
    bytes_ -= line.text.size();
    changed_.notify_all();
    if (line.cancelled) continue;  // cancelled while it waited: no answer
    running_ = true;
    runningText_ = std::move(line.text);
    runningCancelled_ = false;
    callCtx = parent.withCancel();
    runningCtx_ = callCtx;
    return std::string_view(runningText_);
  }
}

void StdioQueue::finish(const std::optional<std::string>& answer) {
  std::lock_guard lock(mu_);
  if (answer && !runningCancelled_) writeLocked(*answer);
  running_ = false;
  runningCtx_.reset();
  // After a large message the memory behind it goes back to the system: a
  // host that sent one screenshot-sized message should not pay for it for
  // the rest of the run.
  if (runningText_.capacity() >= heap::kLargeMessage) {
    std::string().swap(runningText_);
    heap::release();
  }
}

void StdioQueue::notify(std::string_view text) {
  std::lock_guard lock(mu_);
  if (running_ && !runningCancelled_) writeLocked(text);
}

Status StdioQueue::readStatus() const {
  std::lock_guard lock(mu_);
  return readStatus_;
}

}  // namespace oxel::mcp
