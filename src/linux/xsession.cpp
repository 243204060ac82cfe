/*
 * Starts a private X desktop for this process: it makes a temporary runtime folder, points the
 * process environment at it, then starts Xvfb, a session dbus-daemon and, when openbox is on PATH,
 * openbox. Each one is waited on until it reports ready or the start limit passes. Xvfb and
 * dbus-daemon each write one line (the display number, the bus address) to a pipe that readReport
 * reads. Once all parts run, a watcher thread checks every slice whether the X server or the bus
 * has exited; if one has, it ends the rest and calls the lost handler. end(), the destructor and
 * the watcher share endLocked under the mutex: it signals every process whose environment names
 * the runtime folder, stops the desktop's own processes and deletes the folder.
 */
#include "linux/xsession.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/format.h"
#include "process/posix_fd.h"

namespace oxel::computer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using posix::Fd;

// Inclusive bounds of each side in pixels; parseDesktopSize's message quotes them.
constexpr int kMinSide = 64;
constexpr int kMaxSide = 8192;
// How long each part may take to come up on a loaded machine.
constexpr auto kStartLimit = 15s;
// How often the watcher checks the X server and bus when nothing wakes it earlier.
constexpr auto kWatchSlice = 200ms;
// Time given after SIGTERM, and to each DesktopProcess::stop, before processes are killed
// outright.
constexpr auto kEndGrace = 1000ms;
constexpr const char* kAccessibilityService = "/usr/share/dbus-1/services/org.a11y.Bus.service";

// Accepts 1 to 5 ASCII digits and nothing else, so n stays small enough for int before the range
// check: "99999999999" fails on length, "0800" gives 800, and a sign, a space or full-width digits
// fail the digit test.
std::optional<int> side(std::string_view digits) {
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n < kMinSide || n > kMaxSide) return std::nullopt;
  return n;
}

// Tests each non-empty PATH entry for an executable named program; empty entries are skipped
// rather than taken as the current folder, and an unset PATH finds nothing.
bool onPath(std::string_view program) {
  const char* path = std::getenv("PATH");
  for (std::string_view dir : split(path ? path : "", ":")) {
    if (dir.empty()) continue;
    if (::access(cat(dir, "/", program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::string joined(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (const std::string& i : items) out += out.empty() ? i : cat(sep, i);
  return out;
}

// Keeps the last max non-empty lines of a log and joins them with a full-width semicolon so the
// error stays on one line; a missing file gives "".
std::string lastLines(const std::string& file, size_t max) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) {
    if (!l.empty()) lines.push_back(l);
  }
  if (lines.size() > max) lines.erase(lines.begin(), lines.end() - ptrdiff_t(max));
  return joined(lines, "；");
}

// Names the program and, when its log has any text, appends up to its last three lines.
Error startError(std::string_view what, const std::string& log) {
  const std::string tail = lastLines(log, 3);
  return Error(cat("虚拟桌面的 ", what, " 未能启动", tail.empty() ? "" : "：", tail));
}

// Reads one line that a starting program writes to the pipe, while it
// runs and for at most the start limit.
Result<std::string> readReport(int fd, DesktopProcess& p, std::string_view what,
                               const std::string& log) {
  std::string got;
  const auto until = std::chrono::steady_clock::now() + kStartLimit;
  while (got.find('\n') == std::string::npos) {
    // Fails when the program has exited or the limit has passed before a whole line arrived; the
    // log tail then tells why.
    if (!p.running() || std::chrono::steady_clock::now() >= until) {
      return fail(startError(what, log));
    }
    pollfd pfd{fd, POLLIN, 0};
    // The 100 ms poll keeps the exit and deadline checks coming round even while nothing is
    // written.
    if (::poll(&pfd, 1, 100) <= 0) continue;
    char buf[256];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) got.append(buf, size_t(n));
  }
  // Only the text before the first line feed is returned; anything after it is dropped.
  return got.substr(0, got.find('\n'));
}

// An X authority file: one entry for any host (FamilyWild) with the
// display number, the MIT-MAGIC-COOKIE-1 method and the cookie. The
// server loads every cookie of the file; clients match the number.
std::string authEntry(std::string_view number, std::string_view cookie) {
  std::string out = "\xff\xff";  // FamilyWild
  auto field = [&](std::string_view s) {
    // Each field is a two-byte big-endian length followed by its bytes; for example, the 18-byte
    // method name is preceded by 0x00 0x12.
    out += char((s.size() >> 8) & 0xff);
    out += char(s.size() & 0xff);
    out += s;
  };
  // The address field is empty, since FamilyWild carries no address.
  field("");
  field(number);
  field("MIT-MAGIC-COOKIE-1");
  field(cookie);
  return out;
}

// Writes file.new with mode 0600 and renames it over file, so a reader sees either the old content
// or all of the new; a short write fails.
Status writePrivate(const std::string& file, const std::string& bytes) {
  const std::string tmp = file + ".new";
  Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd.valid() || ::write(fd.get(), bytes.data(), bytes.size()) != ssize_t(bytes.size())) {
    return fail(posix::sysError(cat("写入 ", quote(tmp)), errno));
  }
  fd.reset();
  if (::rename(tmp.c_str(), file.c_str()) != 0) {
    return fail(posix::sysError(cat("写入 ", quote(file)), errno));
  }
  return {};
}

// Takes sixteen bytes from getrandom; a short or failed read is an error, never a weaker cookie.
Result<std::string> newCookie() {
  std::string c(16, '\0');
  if (::getrandom(c.data(), c.size(), 0) != ssize_t(c.size())) {
    return fail(posix::sysError("getrandom", errno));
  }
  return c;
}

// The processes that carry the desktop's runtime folder in their
// environment: what the bus activated and what was started inside.
std::vector<pid_t> processesOf(const std::string& runtime, const std::vector<pid_t>& except) {
  // Compares whole variables, so a folder whose name merely begins with runtime does not match.
  const std::string mark = cat("XDG_RUNTIME_DIR=", runtime);
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::atoi(name.c_str());
    // Since pointEnvironmentAt, this process carries the same variable itself, so it is skipped
    // along with the given pids.
    if (pid == ::getpid() || std::find(except.begin(), except.end(), pid) != except.end()) {
      continue;
    }
    // A process whose environ cannot be read (another user's, or one that has already exited)
    // yields no lines and is not listed.
    std::ifstream in(e.path() / "environ", std::ios::binary);
    for (std::string var; std::getline(in, var, '\0');) {
      if (var == mark) {
        out.push_back(pid);
        break;
      }
    }
  }
  return out;
}

// Sends SIGTERM to each match, polls every 20 ms for up to kEndGrace until none remain, then sends
// SIGKILL to whatever still carries the folder, including processes that appeared in the meantime.
void endProcessesOf(const std::string& runtime, const std::vector<pid_t>& except = {}) {
  for (pid_t p : processesOf(runtime, except)) ::kill(p, SIGTERM);
  const auto until = std::chrono::steady_clock::now() + kEndGrace;
  while (!processesOf(runtime, except).empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(20ms);
  }
  for (pid_t p : processesOf(runtime, except)) ::kill(p, SIGKILL);
}

// What this process's environment says from now on: programs started
// later find the desktop, and no session of the machine's own.
void pointEnvironmentAt(const std::string& runtime) {
  // Unsetting these keeps later programs from reaching a display, bus or session manager named in
  // the environment this process was launched with.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                           "AT_SPI_BUS_ADDRESS", "NO_AT_BRIDGE", "SESSION_MANAGER",
                           "GTK_MODULES"}) {
    ::unsetenv(name);
  }
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  ::setenv("XAUTHORITY", cat(runtime, "/Xauthority").c_str(), 1);
  // Qt applications join the accessibility bus only when asked to.
  ::setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
}

}  // namespace

// Splits at the first 'x' and needs both sides to pass side(): "800x600x24" fails because "600x24"
// is not digits, and "800X600" has no lowercase x. Every failure gives the same message.
Result<DesktopSize> parseDesktopSize(std::string_view text) {
  const size_t x = text.find('x');
  if (x != std::string_view::npos) {
    auto w = side(text.substr(0, x)), h = side(text.substr(x + 1));
    if (w && h) return DesktopSize{*w, *h};
  }
  return fail(cat("虚拟桌面尺寸 ", quote(text), " 无效：应为 宽x高，各在 ", kMinSide, "–",
                  kMaxSide, " 像素之间（如 1920x1080）"));
}

std::vector<std::string> missingDesktopPackages() {
  std::vector<std::string> out;
  if (!onPath("Xvfb")) out.push_back("xvfb");
  if (!onPath("dbus-daemon")) out.push_back("dbus-daemon");
  if (::access(kAccessibilityService, R_OK) != 0) out.push_back("at-spi2-core");
  return out;
}

VirtualDesktop::VirtualDesktop(std::string runtime, LostFn onLost)
    : runtime_(std::move(runtime)), onLost_(std::move(onLost)) {}

Result<std::unique_ptr<VirtualDesktop>> VirtualDesktop::start(DesktopSize size,
                                                              LostFn onLost) {
  // Checked before anything is created, so a missing program leaves no folder and no environment
  // change behind.
  if (auto missing = missingDesktopPackages(); !missing.empty()) {
    return fail(cat("虚拟桌面缺少软件包：", joined(missing, " "),
                    "（Debian/Ubuntu：apt-get install ", joined(missing, " "), "）"),
                ErrorKind::kNotFound);
  }
  const char* tmp = std::getenv("TMPDIR");
  // mkdtemp replaces the six X characters and creates the folder with mode 0700.
  std::string templ = cat(tmp && *tmp ? tmp : "/tmp", "/oxel-desktop-XXXXXX");
  if (::mkdtemp(templ.data()) == nullptr) {
    return fail(posix::sysError(cat("创建 ", quote(templ)), errno));
  }
  std::unique_ptr<VirtualDesktop> d(new VirtualDesktop(templ, std::move(onLost)));
  // Set before the children start so that they inherit XDG_RUNTIME_DIR and XAUTHORITY; startX and
  // startBus add DISPLAY and the bus address afterwards.
  pointEnvironmentAt(d->runtime_);
  Status st = d->startX(size);
  // Each step runs only if the previous one succeeded; openbox needs the DISPLAY that startX sets.
  if (st) st = d->startBus();
  if (st) st = d->startWindowManager();
  if (!st) return fail(st.error());  // the destructor ends what started
  // Started only once every part runs, so watch() can dereference x_ and bus_; end() joins or
  // detaches it before the object goes away.
  d->watcher_ = std::thread([p = d.get()] { p->watch(); });
  return d;
}

Status VirtualDesktop::startX(DesktopSize size) {
  auto cookie = newCookie();
  if (!cookie) return fail(cookie.error());
  const std::string auth = cat(runtime_, "/Xauthority");
  // Written first with an empty display number so the server has the cookie when it starts; once
  // Xvfb reports its number, the file is rewritten with that number so clients can match it.
  if (auto st = writePrivate(auth, authEntry("", *cookie)); !st) return st;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(posix::sysError("pipe", errno));
  Fd read(fds[0]), write(fds[1]);
  const std::string log = cat(runtime_, "/xvfb.log");
  // Xvfb picks a free display number and writes it to descriptor 3.
  auto x = DesktopProcess::start(
      "Xvfb",
      {"-displayfd", "3", "-screen", "0", cat(size.width, "x", size.height, "x24"),
       "-nolisten", "tcp", "-auth", auth, "-noreset"},
      log, write.get());
  if (!x) return fail(Error::wrap("虚拟桌面的 Xvfb 未能启动", x.error()));
  // The parent drops its copy of the write end once the child has started.
  write.reset();
  x_ = std::move(*x);
  auto number = readReport(read.get(), *x_, "Xvfb", log);
  if (!number) return fail(number.error());
  // For example, a report of "1" gives ":1".
  display_ = cat(":", *number);
  if (auto st = writePrivate(auth, authEntry(*number, *cookie)); !st) return st;
  ::setenv("DISPLAY", display_.c_str(), 1);
  return {};
}

Status VirtualDesktop::startBus() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(posix::sysError("pipe", errno));
  Fd read(fds[0]), write(fds[1]);
  const std::string log = cat(runtime_, "/dbus.log");
  auto bus = DesktopProcess::start(
      "dbus-daemon",
      {"--session", "--nofork", "--nopidfile", cat("--address=unix:path=", runtime_, "/bus"),
       "--print-address=3"},
      log, write.get());
  if (!bus) return fail(Error::wrap("虚拟桌面的 D-Bus 未能启动", bus.error()));
  write.reset();
  bus_ = std::move(*bus);
  // The printed line becomes DBUS_SESSION_BUS_ADDRESS for every program started afterwards.
  auto address = readReport(read.get(), *bus_, "D-Bus", log);
  if (!address) return fail(address.error());
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
  return {};
}

Status VirtualDesktop::startWindowManager() {
  // A missing openbox is not an error: the desktop runs unmanaged and managed() reports false.
  if (!onPath("openbox")) return {};
  // openbox runs its start-up command once it manages windows; a window
  // mapped before then may never be managed.
  const std::string ready = cat(runtime_, "/wm-ready");
  const std::string log = cat(runtime_, "/openbox.log");
  auto wm = DesktopProcess::start(
      "openbox", {"--sm-disable", "--startup", cat("touch '", ready, "'")}, log);
  if (!wm) return fail(Error::wrap("虚拟桌面的 openbox 未能启动", wm.error()));
  wm_ = std::move(*wm);
  const auto until = std::chrono::steady_clock::now() + kStartLimit;
  while (::access(ready.c_str(), F_OK) != 0) {
    if (!wm_->running() || std::chrono::steady_clock::now() >= until) {
      return fail(startError("openbox", log));
    }
    std::this_thread::sleep_for(20ms);
  }
  return {};
}

// Holds the mutex except while waiting; wait_for returns on end()'s notify or after a slice. Only
// the X server and the bus are checked, so an exiting openbox is not reported.
void VirtualDesktop::watch() {
  std::unique_lock lock(mu_);
  while (!ended_) {
    wake_.wait_for(lock, kWatchSlice);
    if (ended_) return;
    std::optional<Error> lost;
    if (!x_->running()) {
      lost = Error(cat("虚拟桌面的 X 服务器已结束（", x_->exitText(), "）"));
    } else if (!bus_->running()) {
      lost = Error(cat("虚拟桌面的 D-Bus 已结束（", bus_->exitText(), "）"));
    }
    if (!lost) continue;
    // Ends the rest while still holding the lock, so a concurrent end() blocks until this finishes
    // and then finds ended_ set.
    endLocked();
    // From here on the thread no longer touches the desktop: the handler
    // may end it and the program (end() then does not wait for us).
    lost_ = true;
    // Copied so the handler can run without the lock and without reading the object, which the
    // handler may destroy.
    LostFn onLost = onLost_;
    lock.unlock();
    if (onLost) onLost(*lost);
    return;
  }
}

// Ends under the lock, then wakes the watcher. A watcher that reported a loss, or a call made on
// the watcher thread itself (from inside the handler), is detached rather than joined, because a
// thread cannot join itself.
void VirtualDesktop::end() {
  bool lost = false;
  {
    std::lock_guard lock(mu_);
    endLocked();
    lost = lost_;
  }
  wake_.notify_all();
  if (!watcher_.joinable()) return;
  if (lost || watcher_.get_id() == std::this_thread::get_id()) {
    watcher_.detach();
  } else {
    watcher_.join();
  }
}

void VirtualDesktop::endLocked() {
  // Makes repeat calls from end(), the destructor or the watcher do nothing.
  if (ended_) return;
  ended_ = true;
  // The applications first, while their display still answers: they end
  // on their own terms rather than on a broken connection.
  std::vector<pid_t> own;
  // The desktop's own processes are spared in the first sweep so that they can be stopped in order
  // after it.
  for (auto* p : {&x_, &bus_, &wm_}) {
    if (*p) own.push_back((*p)->pid());
  }
  endProcessesOf(runtime_, own);
  // Stops in reverse start order, leaving the X server for last.
  if (wm_) wm_->stop(kEndGrace);
  if (bus_) bus_->stop(kEndGrace);
  if (x_) x_->stop(kEndGrace);
  endProcessesOf(runtime_);  // what the bus activated while it ended
  std::error_code ec;
  // Errors are ignored; the folder holds the authority file, the logs and the bus socket.
  fs::remove_all(runtime_, ec);
}

VirtualDesktop::~VirtualDesktop() { end(); }

}  // namespace oxel::computer
