// Child processes on POSIX systems: posix_spawn into a process
// group of its own, one pipe for both output streams, poll on the pipe, a
// wake-up pipe for cancellation and (on Linux) a pidfd for the exit.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "process/subprocess.h"
#include "process/posix_fd.h"

#include "base/format.h"

extern char** environ;

namespace oxel::process {
namespace {

// After the child exits, output that a process it started keeps open is
// read only this long.
constexpr auto kDrainAfterExit = std::chrono::milliseconds(150);
// Without a pidfd the exit is noticed by polling this often.
constexpr int kExitPollMs = 10;

using posix::Fd;
using posix::sysError;

Result<std::pair<Fd, Fd>> makePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(sysError("pipe", errno));
  return std::pair{Fd(fds[0]), Fd(fds[1])};
}

void ignoreSigpipeOnce() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

// The spawn attributes and file actions, released on scope exit.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Own process group, default signal dispositions and an empty mask; only
// the null device and the pipe's write end survive as 0, 1 and 2.
void prepare(SpawnSetup& s, int devNull, int out) {
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&s.attr, &all);
  posix_spawnattr_setsigmask(&s.attr, &none);
  posix_spawnattr_setpgroup(&s.attr, 0);
  posix_spawnattr_setflags(
      &s.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF |
                   POSIX_SPAWN_SETSIGMASK);
  posix_spawn_file_actions_adddup2(&s.actions, devNull, 0);
  posix_spawn_file_actions_adddup2(&s.actions, out, 1);
  posix_spawn_file_actions_adddup2(&s.actions, out, 2);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 34)
  // Also closes descriptors that other code opened without O_CLOEXEC.
  posix_spawn_file_actions_addclosefrom_np(&s.actions, 3);
#endif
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
  Watch(const Context& ctx, pid_t pid, Fd out, Fd wakeRead)
      : ctx_(ctx), pid_(pid), out_(std::move(out)), wake_(std::move(wakeRead)),
        pidfd_(openPidfd(pid)) {}

  Outcome wait() {
    while (!finished()) step();
    return std::move(outcome_);
  }

 private:
  bool finished() const {
    if (!exited_) return false;
    return !out_.valid() || Clock::now() >= drainUntil_;
  }

  int timeoutMs() const {
    if (exited_) return msUntil(drainUntil_);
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
    if (r < 0) r = 0;  // EINTR and the like: re-check everything
    auto ready = [&](int at) { return r > 0 && at >= 0 && fds[at].revents != 0; };
    if (ready(outAt)) readSome();
    if (exited_) return;
    if (pidAt < 0 || ready(pidAt)) reap(WNOHANG);
    if (!exited_ && (ready(wakeAt) || ctx_.done())) kill();
  }

  void readSome() {
    char buf[65536];
    ssize_t got;
    do {
      got = ::read(out_.get(), buf, sizeof buf);
    } while (got < 0 && errno == EINTR);
    if (got > 0) {
      outcome_.output.append(buf, static_cast<size_t>(got));
    } else {
      out_.reset();  // end of output (or an unreadable pipe)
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
    drainUntil_ = Clock::now() + kDrainAfterExit;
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
  bool exited_ = false, killed_ = false;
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

}  // namespace

Result<Outcome> run(const Context& ctx, const std::string& program,
                    const std::vector<std::string>& args) {
  ignoreSigpipeOnce();
  if (auto e = ctx.err()) return fail(*e);
  auto outPipe = makePipe();
  if (!outPipe) return fail(outPipe.error());
  auto wakePipe = makePipe();
  if (!wakePipe) return fail(wakePipe.error());
  Fd devNull(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!devNull.valid()) return fail(sysError("open /dev/null", errno));

  pid_t pid = 0;
  {
    SpawnSetup setup;
    prepare(setup, devNull.get(), outPipe->second.get());
    std::vector<char*> argv = argvOf(program, args);
    int err = ::posix_spawnp(&pid, program.c_str(), &setup.actions,
                             &setup.attr, argv.data(), environ);
    if (err != 0) return fail(sysError(cat("start ", quote(program)), err));
  }
  outPipe->second.reset();  // the child holds the only write end now
  devNull.reset();

  const int wakeWrite = wakePipe->second.get();
  std::stop_callback onCancel(ctx.stopToken(), [wakeWrite] {
    const char b = 1;
    while (::write(wakeWrite, &b, 1) < 0 && errno == EINTR) {
    }
  });
  Watch watch(ctx, pid, std::move(outPipe->first), std::move(wakePipe->first));
  return watch.wait();
}

}  // namespace oxel::process
