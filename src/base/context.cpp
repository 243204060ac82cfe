/*
 * Implements Context as a shared State per context: each derived context gets a child State that
 * copies the parent's deadline, progress listener and peer, keeps the parent alive and registers a
 * stop callback passing the parent's cancellation to its own stop_source. Cancellation thus flows
 * only downward, and the deadline is checked on each err() call rather than by a timer.
 */
#include "base/context.h"

#include <condition_variable>
#include <functional>
#include <mutex>

namespace oxel {

struct Context::State {
  std::stop_source source;
  std::optional<Clock::time_point> deadline;
  std::shared_ptr<State> parent;  // keeps the parent's source alive
  // Set when the state is made, never changed: readers need no lock.
  std::shared_ptr<const ProgressFn> progress;
  std::shared_ptr<const std::string> peer;
  // Forwards the parent's cancellation to this context.
  std::optional<std::stop_callback<std::function<void()>>> forward;
};

std::shared_ptr<Context::State> Context::makeChild(
    const std::shared_ptr<State>& parent) {
  auto child = std::make_shared<Context::State>();
  child->parent = parent;
  child->deadline = parent->deadline;
  child->progress = parent->progress;
  child->peer = parent->peer;
  std::stop_source src = child->source;
  // The callback holds a copy of the child's stop_source, which shares its stop state; if the
  // parent is already stopped the callback runs during construction, so a child of a cancelled
  // context starts cancelled.
  child->forward.emplace(parent->source.get_token(),
                         std::function<void()>([src]() mutable {
                           src.request_stop();
                         }));
  return child;
}

Error cancelledError() {
  return Error("context canceled", ErrorKind::kCancelled);
}

Error deadlineError() {
  return Error("context deadline exceeded", ErrorKind::kDeadlineExceeded);
}

Context Context::background() {
  // A background context is never cancelled; a fresh state per call keeps
  // callers from cancelling each other through it.
  return Context(std::make_shared<State>());
}

Context Context::withCancel() const { return Context(makeChild(state_)); }

Context Context::withDeadline(Clock::time_point deadline) const {
  auto child = makeChild(state_);
  // The earlier deadline is kept, so a child can shorten but never extend its parent's time: a 10
  // ms parent with withTimeout(1h) keeps 10 ms.
  if (!child->deadline || deadline < *child->deadline) {
    child->deadline = deadline;
  }
  return Context(child);
}

Context Context::withTimeout(Clock::duration timeout) const {
  return withDeadline(Clock::now() + timeout);
}

Context Context::withProgress(ProgressFn fn) const {
  auto child = makeChild(state_);
  child->progress = std::make_shared<const ProgressFn>(std::move(fn));
  return Context(child);
}

Context Context::withPeer(std::string peer) const {
  auto child = makeChild(state_);
  child->peer = std::make_shared<const std::string>(std::move(peer));
  return Context(child);
}

const std::string& Context::peer() const {
  static const std::string kNobody;
  // A static empty string lets peer() return a reference when no peer was set.
  return state_->peer ? *state_->peer : kNobody;
}

bool Context::listensForProgress() const {
  return state_->progress && *state_->progress;
}

void Context::reportProgress(const Progress& p) const {
  if (state_->progress && *state_->progress) (*state_->progress)(p);
}

void Context::cancel() const { state_->source.request_stop(); }

std::optional<Error> Context::err() const {
  // Cancellation is checked first, so a context both cancelled and past its deadline reports
  // cancellation.
  if (state_->source.stop_requested()) return cancelledError();
  if (state_->deadline && Clock::now() >= *state_->deadline) {
    return deadlineError();
  }
  return std::nullopt;
}

std::stop_token Context::stopToken() const {
  return state_->source.get_token();
}

std::optional<Clock::time_point> Context::deadline() const {
  return state_->deadline;
}

Status Context::sleep(Clock::duration d) const {
  const auto wake = Clock::now() + d;
  const auto until =
      state_->deadline && *state_->deadline < wake ? *state_->deadline : wake;
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  // The predicate never holds, so the wait ends only on a stop request or at until; err() then
  // tells which, and waking before any deadline returns success.
  cv.wait_until(lock, stopToken(), until, [] { return false; });
  if (auto e = err()) return std::unexpected(*e);
  return {};
}

}  // namespace oxel
