#include "windows/pool.h"

#include "base/format.h"
#include "base/sysio.h"

namespace oxel::computer {

InterpreterPool::InterpreterPool(InterpreterStarter start, PoolLimits limits)
    : start_(std::move(start)), limits_(limits) {}

InterpreterPool::~InterpreterPool() { shutdown(); }

void InterpreterPool::shutdown() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    for (Idle& i : idle_) toEnd_.push_back(std::move(i.interp));
    idle_.clear();
    changed_.notify_all();
  }
  life_.cancel();
  keeperWake_.notify_all();
  // Without a keeper nothing was ever started.
  if (keeper_.joinable() && keeper_.get_id() != std::this_thread::get_id()) keeper_.join();
}

size_t InterpreterPool::alive() const {
  std::lock_guard lock(mu_);
  return alive_;
}

bool InterpreterPool::done() const {
  std::lock_guard lock(mu_);
  return done_ || stopping_;
}

std::optional<Error> InterpreterPool::refusal() const {
  std::lock_guard lock(mu_);
  return refusal_;
}

Result<RunOutput> InterpreterPool::run(const Context& ctx, const PoolRun& r,
                                       const ColdRun& cold) {
  auto lease = acquire(ctx);
  Result<RunOutput> out = [&]() -> Result<RunOutput> {
    if (!lease) {
      if (auto e = refusal()) return fail(std::move(*e));
      return cold();
    }
    if (!*lease) return fail(std::move(lease->error()));
    ++(*lease)->scripts;
    return (*lease)->interp->run(ctx, r.path, r.args);
  }();
  std::unique_ptr<Interpreter> late;
  {
    std::lock_guard lock(mu_);
    --calls_;
    if (lease && *lease) late = giveBack(std::move(**lease), r.retireAfter);
  }
  if (late) {
    late->end();  // the keeper is gone: the program is ending
    std::lock_guard lock(mu_);
    --alive_;
  }
  return out;
}

bool InterpreterPool::warmUp(const Context& ctx) {
  std::stop_callback onCancel(ctx.stopToken(), [this] {
    std::lock_guard lock(mu_);
    changed_.notify_all();
  });
  std::unique_lock lock(mu_);
  startKeeper();
  if (alive_ == 0 && !done_ && !stopping_) want(lock);
  while (idle_.empty() && !done_ && !stopping_ && !ctx.done()) waitTurn(lock, ctx);
  return !idle_.empty();
}

void InterpreterPool::startKeeper() {
  if (!keeper_.joinable() && !stopping_) keeper_ = std::thread([this] { keep(); });
}

void InterpreterPool::want(std::unique_lock<std::mutex>&) {
  ++alive_;
  ++startsWanted_;
  keeperWake_.notify_one();
}

void InterpreterPool::waitTurn(std::unique_lock<std::mutex>& lock, const Context& ctx) {
  if (auto until = ctx.deadline()) {
    changed_.wait_until(lock, *until);
  } else {
    changed_.wait(lock);
  }
}

std::optional<Result<InterpreterPool::Lease>> InterpreterPool::acquire(
    const Context& ctx) {
  // Registered before the lock: a context that has already ended runs the
  // callback at once, and the callback takes the lock.
  std::stop_callback onCancel(ctx.stopToken(), [this] {
    std::lock_guard lock(mu_);
    changed_.notify_all();
  });
  std::unique_lock lock(mu_);
  startKeeper();
  ++calls_;
  for (;;) {
    if (done_ || stopping_) return std::nullopt;
    if (!idle_.empty()) {
      Idle i = std::move(idle_.back());
      idle_.pop_back();
      return Result<Lease>(Lease{std::move(i.interp), i.scripts});
    }
    if (alive_ < limits_.maxInterpreters) {
      // None is free. One more for later calls, as long as there are no
      // more interpreters than calls; this call runs cold meanwhile rather
      // than wait for a start, which costs more than a cold run.
      if (alive_ < calls_) want(lock);
      return std::nullopt;
    }
    // All are busy: wait for a turn, within the call's own limit; running
    // out of it ends the call as a cold run killed at its limit would.
    if (auto e = ctx.err()) return Result<Lease>(fail(runFailure("powershell", *e, "")));
    waitTurn(lock, ctx);
  }
}

std::unique_ptr<Interpreter> InterpreterPool::giveBack(Lease lease, bool retire) {
  changed_.notify_all();
  if (!lease.interp->usable()) {
    --alive_;  // killed already; its object goes with the lease
    return nullptr;
  }
  if (stopping_) return std::move(lease.interp);
  if (retire || done_ || lease.scripts >= limits_.maxScripts ||
      lease.interp->memoryBytes() > limits_.maxMemoryBytes) {
    toEnd_.push_back(std::move(lease.interp));
  } else {
    idle_.push_back({std::move(lease.interp), lease.scripts, Clock::now()});
  }
  keeperWake_.notify_one();  // an interpreter to end, or a new idle deadline
  return nullptr;
}

void InterpreterPool::keep() {
  std::unique_lock lock(mu_);
  for (;;) {
    if (startsWanted_ > 0) {
      startOne(lock);
      continue;
    }
    if (!toEnd_.empty()) {
      std::vector<std::unique_ptr<Interpreter>> ending = std::move(toEnd_);
      toEnd_.clear();
      lock.unlock();
      for (auto& i : ending) i->end();
      const size_t ended = ending.size();
      ending.clear();
      lock.lock();
      alive_ -= ended;
      changed_.notify_all();  // room for a new one
      continue;
    }
    if (stopping_) return;
    endExpired(lock);
  }
}

void InterpreterPool::startOne(std::unique_lock<std::mutex>& lock) {
  --startsWanted_;
  if (stopping_ || done_) {
    --alive_;
    changed_.notify_all();
    return;
  }
  lock.unlock();
  Result<std::unique_ptr<Interpreter>> started = start_(life_);
  lock.lock();
  if (started && stopping_) {
    toEnd_.push_back(std::move(*started));
  } else if (started) {
    idle_.push_back({std::move(*started), 0, Clock::now()});
  } else if (stopping_) {
    --alive_;  // given up at the program's end, not a failure
  } else {
    --alive_;
    if (!done_) {
      done_ = true;
      if (started.error().kind() == ErrorKind::kUnsupported) refusal_ = started.error();
      sysio::writeStderr(cat("oxel-computer: ",
                             refusal_ ? "no script will run" : "scripts run in a new interpreter each",
                             " (", started.error().message(), ")\n"));
      for (Idle& i : idle_) toEnd_.push_back(std::move(i.interp));
      idle_.clear();
    }
  }
  changed_.notify_all();
}

void InterpreterPool::endExpired(std::unique_lock<std::mutex>& lock) {
  const auto now = Clock::now();
  std::optional<Clock::time_point> next;
  for (auto it = idle_.begin(); it != idle_.end();) {
    const auto expiry = it->since + limits_.idleEnd;
    if (expiry <= now) {
      toEnd_.push_back(std::move(it->interp));
      it = idle_.erase(it);
      continue;
    }
    if (!next || expiry < *next) next = expiry;
    ++it;
  }
  if (!toEnd_.empty()) return;
  if (next) {
    keeperWake_.wait_until(lock, *next);
  } else {
    keeperWake_.wait(lock);
  }
}

}  // namespace oxel::computer
