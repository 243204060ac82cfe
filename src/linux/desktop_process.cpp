#include "linux/desktop_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>
#include <utility>

#include "base/format.h"
#include "process/posix_fd.h"

extern char** environ;

namespace oxel::computer {
namespace {

using posix::Fd;

constexpr int kReportFd = 3;

// Everything the child needs, prepared before the fork: after it only
// async-signal-safe calls are allowed.
struct Plan {
  std::vector<std::string> paths;
  std::vector<char*> argv;
  int devNull, log, report, errPipe;
  pid_t parent;
  int maxFd;
};

std::vector<std::string> candidates(const std::string& program) {
  if (program.find('/') != std::string::npos) return {program};
  const char* env = std::getenv("PATH");
  std::vector<std::string> out;
  for (std::string_view dir : split(env ? env : "/usr/local/bin:/usr/bin:/bin", ":")) {
    out.push_back(cat(dir.empty() ? std::string_view(".") : dir, "/", program));
  }
  return out;
}

[[noreturn]] void reportAndExit(int fd, int err) {
  while (::write(fd, &err, sizeof err) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

// Moves a descriptor above `floor`, so that the dup2 calls onto 0..floor
// in the child cannot clobber it.
Fd above(Fd fd, int floor) {
  if (!fd.valid() || fd.get() > floor) return fd;
  return Fd(::fcntl(fd.get(), F_DUPFD_CLOEXEC, floor + 1));
}

[[noreturn]] void execChild(const Plan& p) {
  // Killed with the server, even by SIGKILL; if the server died before
  // this line the child was reparented already: give up.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) reportAndExit(p.errPipe, errno);
  if (::getppid() != p.parent) ::_exit(127);
  if (::setpgid(0, 0) != 0) reportAndExit(p.errPipe, errno);
  posix::resetSignals();
  if (::dup2(p.devNull, 0) < 0 || ::dup2(p.log, 1) < 0 || ::dup2(p.log, 2) < 0) {
    reportAndExit(p.errPipe, errno);
  }
  int keepTo = 2;
  if (p.report >= 0) {
    if (::dup2(p.report, kReportFd) < 0) reportAndExit(p.errPipe, errno);
    keepTo = kReportFd;
  }
  const auto err = static_cast<unsigned>(p.errPipe);
  posix::closeRange(unsigned(keepTo) + 1, err - 1, p.maxFd);
  posix::closeRange(err + 1, ~0U, p.maxFd);
  int last = ENOENT;
  for (const std::string& path : p.paths) {
    ::execve(path.c_str(), p.argv.data(), environ);
    if (errno != ENOENT && errno != ENOTDIR) last = errno;
  }
  reportAndExit(p.errPipe, last);
}

}  // namespace

Result<DesktopProcess> DesktopProcess::start(const std::string& program,
                                             const std::vector<std::string>& args,
                                             const std::string& logFile,
                                             std::optional<int> reportFd) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return fail(posix::sysError("pipe", errno));
  Fd errRead(pipeFds[0]), errWrite(pipeFds[1]);
  Fd devNull(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  Fd log(::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  if (!devNull.valid() || !log.valid()) {
    return fail(posix::sysError(cat("open ", quote(logFile)), errno));
  }
  // Above 3, so that the child's dup2 calls leave them alone.
  errWrite = above(std::move(errWrite), kReportFd);
  devNull = above(std::move(devNull), kReportFd);
  log = above(std::move(log), kReportFd);
  Plan plan{candidates(program), {}, devNull.get(), log.get(), -1, errWrite.get(),
            ::getpid(), posix::openFileLimit()};
  Fd report;
  if (reportFd) {
    report = Fd(::fcntl(*reportFd, F_DUPFD_CLOEXEC, kReportFd + 1));
    plan.report = report.get();
  }
  plan.argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) plan.argv.push_back(const_cast<char*>(a.c_str()));
  plan.argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) return fail(posix::sysError(cat("start ", quote(program)), errno));
  if (pid == 0) execChild(plan);
  errWrite.reset();
  int err = 0;
  ssize_t got;
  do {
    got = ::read(errRead.get(), &err, sizeof err);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return DesktopProcess(pid);  // closed by the exec
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  Error e = posix::sysError(cat("start ", quote(program)), err);
  return fail(e.message(), err == ENOENT ? ErrorKind::kNotFound : ErrorKind::kOther);
}

DesktopProcess::DesktopProcess(DesktopProcess&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)), reaped_(o.reaped_), exit_(std::move(o.exit_)) {}

DesktopProcess& DesktopProcess::operator=(DesktopProcess&& o) noexcept {
  if (this != &o) {
    stop(std::chrono::milliseconds(0));
    pid_ = std::exchange(o.pid_, -1);
    reaped_ = o.reaped_;
    exit_ = std::move(o.exit_);
  }
  return *this;
}

DesktopProcess::~DesktopProcess() { stop(std::chrono::milliseconds(0)); }

bool DesktopProcess::running() {
  if (pid_ < 0 || reaped_) return false;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return true;
  reaped_ = true;
  if (r > 0 && WIFEXITED(status)) {
    exit_ = cat("退出状态 ", WEXITSTATUS(status));
  } else if (r > 0 && WIFSIGNALED(status)) {
    exit_ = cat("信号 ", WTERMSIG(status));
  } else {
    exit_ = "已结束";
  }
  return false;
}

void DesktopProcess::stop(std::chrono::milliseconds grace) {
  if (!running()) return;
  // Its group: what it started and left in the group ends with it.
  if (grace.count() > 0) {
    ::kill(-pid_, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + grace;
    while (running() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (!running()) return;
  ::kill(-pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  exit_ = cat("信号 ", SIGKILL);
}

}  // namespace oxel::computer
