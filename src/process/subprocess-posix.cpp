// Child processes on POSIX systems: fork and exec into a process group of
// its own, one pipe for both output streams, poll on the pipe, a wake-up
// pipe for cancellation and (on Linux) a pidfd for the exit. On Linux the
// child also dies with the server (a parent-death signal), which
// posix_spawn cannot arrange.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

#include "process/subprocess.h"
#include "process/posix_fd.h"

#include "base/format.h"

extern char** environ;

namespace oxel::process {
namespace {

// After the child exits, its output is read until the pipe ends, until
// nothing comes for kDrainQuiet (a process it started keeps the pipe open),
// and never past kDrainLimit (such a process keeps writing). Quiet, not a
// fixed time from the exit: a busy machine may not get to the last of the
// child's output within one.
constexpr auto kDrainQuiet = std::chrono::milliseconds(150);
constexpr auto kDrainLimit = std::chrono::seconds(2);
// Output past this many bytes gets room for the run's maximum at once.
constexpr size_t kLongOutput = size_t{1} << 20;
// Without a pidfd the exit is noticed by polling this often.
constexpr int kExitPollMs = 10;

using posix::Fd;
using posix::aboveStandardStreams;
using posix::sysError;
using posix::closeRange;
using posix::openFileLimit;

Result<std::pair<Fd, Fd>> makePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(sysError("pipe", errno));
  return std::pair{Fd(fds[0]), Fd(fds[1])};
}

void ignoreSigpipeOnce() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

Fd openPidfd(pid_t pid) {
#if defined(__linux__) && defined(SYS_pidfd_open)
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return Fd(fd);
#else
  (void)pid;
  return Fd();
#endif
}

// Milliseconds from now until t, rounded up, at least 0.
int msUntil(Clock::time_point t) {
  auto d = std::chrono::ceil<std::chrono::milliseconds>(t - Clock::now());
  return d.count() < 0 ? 0 : static_cast<int>(std::min<int64_t>(d.count(), 1 << 30));
}

// Watches one running child: collects its output, notices its exit and
// kills its group when the context ends.
class Watch {
 public:
  Watch(const Context& ctx, pid_t pid, Fd out, Fd wakeRead, size_t maxOutput)
      : ctx_(ctx), pid_(pid), out_(std::move(out)), wake_(std::move(wakeRead)),
        pidfd_(openPidfd(pid)), maxOutput_(maxOutput) {}

  Outcome wait() {
    while (!finished()) step();
    return std::move(outcome_);
  }

 private:
  bool finished() const {
    if (!exited_) return false;
    return !out_.valid() || quiet_ || Clock::now() >= drainUntil_;
  }

  int timeoutMs() const {
    if (exited_) return msUntil(std::min(drainUntil_, Clock::now() + kDrainQuiet));
    std::optional<Clock::time_point> until = ctx_.deadline();
    int ms = until ? msUntil(*until) : -1;
    if (!pidfd_.valid() && (ms < 0 || ms > kExitPollMs)) ms = kExitPollMs;
    return ms;
  }

  void step() {
    pollfd fds[3];
    nfds_t n = 0;
    int outAt = -1, pidAt = -1, wakeAt = -1;
    if (out_.valid()) {
      outAt = static_cast<int>(n);
      fds[n++] = {out_.get(), POLLIN, 0};
    }
    if (!exited_) {
      if (pidfd_.valid()) {
        pidAt = static_cast<int>(n);
        fds[n++] = {pidfd_.get(), POLLIN, 0};
      }
      wakeAt = static_cast<int>(n);
      fds[n++] = {wake_.get(), POLLIN, 0};
    }
    int r = ::poll(fds, n, timeoutMs());
    const bool interrupted = r < 0;
    if (r < 0) r = 0;  // EINTR and the like: re-check everything
    auto ready = [&](int at) { return r > 0 && at >= 0 && fds[at].revents != 0; };
    if (ready(outAt)) readSome();
    if (exited_) {
      quiet_ = !interrupted && !ready(outAt);
      return;
    }
    if (pidAt < 0 || ready(pidAt)) reap(WNOHANG);
    if (!exited_ && (ready(wakeAt) || ctx_.done())) kill();
  }

  void readSome() {
    char buf[65536];
    ssize_t got;
    do {
      got = ::read(out_.get(), buf, sizeof buf);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
      out_.reset();  // end of output (or an unreadable pipe)
      return;
    }
    // Past a MiB, room for all a bounded run may print at once: growing by
    // doubling would hold the old copy and the new one together.
    if (maxOutput_ != SIZE_MAX && outcome_.output.size() > kLongOutput &&
        outcome_.output.capacity() < maxOutput_) {
      outcome_.output.reserve(maxOutput_);
    }
    const size_t room = maxOutput_ - outcome_.output.size();
    outcome_.output.append(buf, std::min(static_cast<size_t>(got), room));
    if (static_cast<size_t>(got) > room) {
      // Too much: nothing more is read, and the child goes.
      outcome_.outputCut = true;
      out_.reset();
      if (!exited_) kill();
    }
  }

  void reap(int flags) {
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(pid_, &status, flags);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return;  // still running
    exited_ = true;
    drainUntil_ = Clock::now() + kDrainLimit;
    if (r < 0) return;  // already reaped: nothing more to learn
    if (WIFEXITED(status)) {
      outcome_.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      outcome_.termSignal = WTERMSIG(status);
      outcome_.exitCode = -1;
    }
    outcome_.killed = killed_;
  }

  // Kills the whole group, then collects the leader.
  void kill() {
    killed_ = true;
    ::kill(-pid_, SIGKILL);
    reap(0);
  }

  const Context& ctx_;
  pid_t pid_;
  Fd out_, wake_, pidfd_;
  const size_t maxOutput_;
  bool exited_ = false, killed_ = false, quiet_ = false;
  Clock::time_point drainUntil_{};
  Outcome outcome_;
};

std::vector<char*> argvOf(const std::string& program,
                          const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// The program's path as posix_spawnp finds it: a name with a slash as it
// is, otherwise the first executable file of that name along PATH (the
// system's default path when PATH is unset). Done before the fork, where
// allocating is still allowed.
Result<std::string> resolve(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* env = std::getenv("PATH");
  std::string path;
  if (env != nullptr) {
    path = env;
  } else {
    path.resize(::confstr(_CS_PATH, nullptr, 0));
    ::confstr(_CS_PATH, path.data(), path.size());
    path.resize(std::strlen(path.c_str()));
  }
  int err = ENOENT;
  size_t at = 0;
  for (;;) {
    const size_t colon = path.find(':', at);
    std::string dir = path.substr(at, colon == std::string::npos ? colon : colon - at);
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
    if (isExecutableFile(candidate)) return candidate;
    if (::access(candidate.c_str(), F_OK) == 0) err = EACCES;
    if (colon == std::string::npos) break;
    at = colon + 1;
  }
  return fail(posix::sysError(cat("start ", quote(program)), err));
}

// Everything the child needs, prepared before the fork.
struct ChildPlan {
  const char* path;
  char** argv;
  int in, out, errReport;
  pid_t parent;
  int maxFd;  // for closing descriptors without close_range
};

[[noreturn]] void reportAndExit(int fd, int err) {
  while (::write(fd, &err, sizeof err) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

// The child between fork and exec: async-signal-safe calls only (other
// threads may have held locks at the fork). A failure is reported to the
// parent as the errno through the close-on-exec pipe.
[[noreturn]] void execChild(const ChildPlan& p) {
#if defined(__linux__)
  // Killed with the server, even by SIGKILL. Linux sends this signal when
  // the thread that forked ends, not the process; run() waits for the child
  // on that very thread, so the thread outlives the child. If the server
  // died before this line, the child has already been reparented: give up.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) reportAndExit(p.errReport, errno);
  if (::getppid() != p.parent) ::_exit(127);
#endif
  // Other POSIX systems have no parent-death signal: there the child
  // outlives a server that is killed outright.
  if (::setpgid(0, 0) != 0) reportAndExit(p.errReport, errno);
  posix::resetSignals();
  if (::dup2(p.in, 0) < 0 || ::dup2(p.out, 1) < 0 || ::dup2(p.out, 2) < 0) {
    reportAndExit(p.errReport, errno);
  }
  // Also closes descriptors that other code opened without O_CLOEXEC; the
  // report pipe closes itself on exec.
  const unsigned report = static_cast<unsigned>(p.errReport);
  closeRange(3, report - 1, p.maxFd);
  closeRange(report + 1, ~0U, p.maxFd);
  ::execve(p.path, p.argv, environ);
  reportAndExit(p.errReport, errno);
}

// Starts the child; its pid, or why it could not start.
Result<pid_t> start(const std::string& program, const std::vector<std::string>& args,
                    int in, int out) {
  auto path = resolve(program);
  if (!path) return fail(path.error());
  auto report = makePipe();
  if (!report) return fail(report.error());
  std::vector<char*> argv = argvOf(program, args);
  const ChildPlan plan{path->c_str(), argv.data(), in, out,
                       report->second.get(), ::getpid(), openFileLimit()};
  const pid_t pid = ::fork();
  if (pid < 0) return fail(posix::sysError(cat("start ", quote(program)), errno));
  if (pid == 0) execChild(plan);
  report->second.reset();
  int err = 0;
  ssize_t got;
  do {
    got = ::read(report->first.get(), &err, sizeof err);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return pid;  // closed by the exec: the program runs
  int status;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return fail(posix::sysError(cat("start ", quote(program)), err));
}

}  // namespace

Result<Outcome> run(const Context& ctx, const std::string& program,
                    const std::vector<std::string>& args, size_t maxOutput) {
  ignoreSigpipeOnce();
  if (auto e = ctx.err()) return fail(*e);
  auto outPipe = makePipe();
  if (!outPipe) return fail(outPipe.error());
  auto wakePipe = makePipe();
  if (!wakePipe) return fail(wakePipe.error());
  Fd devNull(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!devNull.valid()) return fail(sysError("open /dev/null", errno));
  // A server started with a standard stream closed hands out 0, 1 or 2 for
  // these; the child's dup2 onto its own 0, 1 and 2 would then clobber one
  // or keep its close-on-exec flag.
  if (auto st = aboveStandardStreams(devNull); !st) return fail(st.error());
  if (auto st = aboveStandardStreams(outPipe->second); !st) return fail(st.error());

  auto started = start(program, args, devNull.get(), outPipe->second.get());
  if (!started) return fail(started.error());
  const pid_t pid = *started;
  outPipe->second.reset();  // the child holds the only write end now
  devNull.reset();

  const int wakeWrite = wakePipe->second.get();
  std::stop_callback onCancel(ctx.stopToken(), [wakeWrite] {
    const char b = 1;
    while (::write(wakeWrite, &b, 1) < 0 && errno == EINTR) {
    }
  });
  Watch watch(ctx, pid, std::move(outPipe->first), std::move(wakePipe->first),
              maxOutput);
  return watch.wait();
}

// --- Child: a long-lived child with pipes both ways ---

struct Child::Impl {
  pid_t pid = -1;
  Fd in, out, wakeRead, wakeWrite;
  std::mutex reapMutex;  // kill() may come from another thread
  bool reaped = false;
  int status = 0;

  // Collects the child if it has ended (or waits for it to end); true
  // once it is collected.
  bool reap(int flags) {
    std::lock_guard lock(reapMutex);
    if (reaped) return true;
    pid_t r;
    do {
      r = ::waitpid(pid, &status, flags);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return false;
    reaped = true;
    if (r < 0) status = 0;
    return true;
  }

  void killGroup() {
    {
      std::lock_guard lock(reapMutex);
      // Once the leader is collected its number may name someone else.
      if (!reaped) ::kill(-pid, SIGKILL);
    }
    reap(0);
  }
};

Child::Child(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Child::~Child() {
  if (impl_) impl_->killGroup();
}

Result<std::unique_ptr<Child>> Child::start(const std::string& program,
                                            const std::vector<std::string>& args) {
  ignoreSigpipeOnce();
  auto inPipe = makePipe();
  if (!inPipe) return fail(inPipe.error());
  auto outPipe = makePipe();
  if (!outPipe) return fail(outPipe.error());
  auto wakePipe = makePipe();
  if (!wakePipe) return fail(wakePipe.error());
  if (auto st = aboveStandardStreams(inPipe->first); !st) return fail(st.error());
  if (auto st = aboveStandardStreams(outPipe->second); !st) return fail(st.error());
  auto started = process::start(program, args, inPipe->first.get(), outPipe->second.get());
  if (!started) return fail(started.error());
  auto impl = std::make_unique<Impl>();
  impl->pid = *started;
  impl->in = std::move(inPipe->second);
  impl->out = std::move(outPipe->first);
  impl->wakeRead = std::move(wakePipe->first);
  impl->wakeWrite = std::move(wakePipe->second);
  ::fcntl(impl->wakeRead.get(), F_SETFL, O_NONBLOCK);
  return std::unique_ptr<Child>(new Child(std::move(impl)));
}

Status Child::write(std::string_view bytes) {
  // Blocking: the owner sends short requests that the child reads at once.
  if (!impl_->in.valid()) return fail("write to child: input closed");
  while (!bytes.empty()) {
    const ssize_t n = ::write(impl_->in.get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(sysError("write to child", errno));
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Result<bool> Child::read(const Context& ctx, std::string& into) {
  Impl& c = *impl_;
  if (auto e = ctx.err()) return fail(*e);
  if (!c.out.valid()) return false;
  const int wake = c.wakeWrite.get();
  std::stop_callback onCancel(ctx.stopToken(), [wake] {
    const char b = 1;
    while (::write(wake, &b, 1) < 0 && errno == EINTR) {
    }
  });
  for (;;) {
    std::optional<Clock::time_point> until = ctx.deadline();
    pollfd fds[2] = {{c.out.get(), POLLIN, 0}, {c.wakeRead.get(), POLLIN, 0}};
    const int r = ::poll(fds, 2, until ? msUntil(*until) : -1);
    if (r > 0 && fds[0].revents != 0) {
      char buf[65536];
      ssize_t got;
      do {
        got = ::read(c.out.get(), buf, sizeof buf);
      } while (got < 0 && errno == EINTR);
      if (got > 0) {
        into.append(buf, static_cast<size_t>(got));
        return true;
      }
      c.out.reset();
      return false;
    }
    if (r > 0 && fds[1].revents != 0) {
      // A wake-up, perhaps left over from an earlier call: drain, re-check.
      char drain[64];
      while (::read(c.wakeRead.get(), drain, sizeof drain) > 0) {
      }
    }
    if (auto e = ctx.err()) return fail(*e);
  }
}

void Child::kill() { impl_->killGroup(); }

std::optional<int> Child::finish(Clock::duration grace) {
  Impl& c = *impl_;
  c.in.reset();
  const auto until = Clock::now() + grace;
  while (!c.reap(WNOHANG)) {
    if (Clock::now() >= until) {
      c.killGroup();
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kExitPollMs));
  }
  c.out.reset();
  if (WIFEXITED(c.status)) return WEXITSTATUS(c.status);
  return std::nullopt;
}

}  // namespace oxel::process
