// Child processes on Windows. The child gets its own hidden
// console, an input (the null device for run(), a pipe for a Child) and one
// pipe for both output streams, inherits those two handles and nothing
// else, and runs in a job object so
// that a kill reaches whatever it started. The job kills on close while the
// child runs, so that a server that dies takes its interpreters with it;
// after a normal end that is switched off before the handle is closed, so
// that an application a script started on purpose outlives the run.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include "process/subprocess.h"
#include "process/winargs.h"
#include "base/format.h"
#include "base/sysio.h"
#include "base/win32util.h"

namespace oxel::process {
namespace {

using win32::envVar;
using win32::Handle;
using win32::isFile;
using win32::narrow;
using win32::sysError;
using win32::wide;

// Output past this many bytes gets room for the run's maximum at once.
constexpr size_t kLongOutput = size_t{1} << 20;
// After the child exits, its output is read until the pipe ends, until
// nothing comes for kDrainQuiet (a process it started keeps the pipe open),
// and never past kDrainLimit (such a process keeps writing). Quiet, not a
// fixed time from the exit: a busy machine may not get to the last of the
// child's output within one.
constexpr auto kDrainQuiet = std::chrono::milliseconds(150);
constexpr auto kDrainLimit = std::chrono::seconds(2);
// How long a killed child may take to be gone.
constexpr DWORD kKillWaitMs = 5000;
// The exit code a killed child is given.
constexpr UINT kKilledExitCode = 1;
constexpr DWORD kReadChunk = 64 * 1024;
// What each pipe holds before its writer waits.
constexpr DWORD kPipeBuffer = 64 * 1024;
constexpr int kReadsPerStep = 16;

Result<std::wstring> findProgram(const std::string& program) {
  for (const std::string& c : winargs::searchCandidates(
           program, envVar(L"PATH"), envVar(L"PATHEXT"))) {
    std::wstring w = wide(c);
    if (isFile(w)) return w;
  }
  return fail(cat("start ", quote(program),
                  ": executable file not found in %PATH%"));
}

struct Pipe {
  Handle ours;    // overlapped
  Handle theirs;  // the child's, inheritable
};

enum class Flow { kFromChild, kToChild };

// A named pipe, because anonymous pipes cannot be used with overlapped I/O.
// One instance only, created first by us: nobody else can take the name's
// place or connect besides the child's end, opened here.
Result<Pipe> makePipe(Flow flow) {
  static std::atomic<unsigned long> serial{0};
  const bool fromChild = flow == Flow::kFromChild;
  const char* what = fromChild ? "output pipe" : "input pipe";
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::wstring name = wide(cat(
        "\\\\.\\pipe\\oxel-computer-", ::GetCurrentProcessId(), "-",
        serial.fetch_add(1), "-", ::GetTickCount64()));
    Handle ours(::CreateNamedPipeW(
        name.c_str(),
        (fromChild ? PIPE_ACCESS_INBOUND : PIPE_ACCESS_OUTBOUND) |
            FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT |
            PIPE_REJECT_REMOTE_CLIENTS,
        1, fromChild ? 0 : kPipeBuffer, fromChild ? kPipeBuffer : 0, 0,
        nullptr));
    if (!ours.valid()) {
      const DWORD err = ::GetLastError();
      if (err == ERROR_ACCESS_DENIED || err == ERROR_PIPE_BUSY) continue;
      return fail(sysError(cat("create ", what), err));
    }
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // FILE_READ_ATTRIBUTES too: a child that asks about its output handle
    // (its type, whether it is a console) is answered, not refused.
    // GENERIC_READ already includes it.
    const DWORD access =
        fromChild ? GENERIC_WRITE | FILE_READ_ATTRIBUTES : GENERIC_READ;
    Handle theirs(::CreateFileW(name.c_str(), access, 0, &inherit,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!theirs.valid()) {
      return fail(sysError(cat("open ", what), ::GetLastError()));
    }
    return Pipe{std::move(ours), std::move(theirs)};
  }
  return fail(cat("create ", what, ": no free pipe name"));
}

Result<Handle> openNulForChild() {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle nul(::CreateFileW(L"NUL", GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!nul.valid()) return fail(sysError("open NUL", ::GetLastError()));
  return nul;
}

bool setJobLimits(HANDLE job, DWORD flags) {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
  info.BasicLimitInformation.LimitFlags = flags;
  return ::SetInformationJobObject(job, JobObjectExtendedLimitInformation,
                                   &info, sizeof info) != 0;
}

// Kill-on-close: closing the last handle (ours, also when the server dies)
// ends everything in the job. A child may still leave it when it asks to
// (CREATE_BREAKAWAY_FROM_JOB) instead of failing to start; not silently,
// which would put what a hung script started out of the deadline's reach.
Handle makeJob() {
  Handle job(::CreateJobObjectW(nullptr, nullptr));
  if (job.valid()) {
    setJobLimits(job.get(), JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE |
                                JOB_OBJECT_LIMIT_BREAKAWAY_OK);
  }
  return job;
}

// After a normal end: what the child started on purpose outlives the
// handle.
void releaseJob(HANDLE job) {
  setJobLimits(job, JOB_OBJECT_LIMIT_BREAKAWAY_OK);
}

// Many hosts start the server inside a job of their own. Where that job
// lets children leave, the interpreter does, so that our job alone governs
// it (a job that leaves children outside silently needs nothing).
DWORD breakawayFromHostJob() {
  static const DWORD flag = [] {
    BOOL inJob = FALSE;
    if (!::IsProcessInJob(::GetCurrentProcess(), nullptr, &inJob) || !inJob) {
      return DWORD{0};
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
    // A null handle names the job the calling process runs in.
    if (!::QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation,
                                     &info, sizeof info, nullptr)) {
      return DWORD{0};
    }
    const DWORD limits = info.BasicLimitInformation.LimitFlags;
    if (limits & JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK) return DWORD{0};
    return (limits & JOB_OBJECT_LIMIT_BREAKAWAY_OK) ? DWORD{CREATE_BREAKAWAY_FROM_JOB}
                                                    : DWORD{0};
  }();
  return flag;
}

// Said once per process: a host's job may refuse ours (UI limits make
// nesting fail), and then a kill reaches the interpreter alone.
void warnWithoutJob(DWORD err) {
  static std::once_flag once;
  std::call_once(once, [err] {
    sysio::writeStderr(cat("oxel-computer: scripts run without a job of their own (",
                           win32::errorText(err),
                           "); a time-limit kill reaches the interpreter, not "
                           "what it started\n"));
  });
}

struct Started {
  Handle process;
  Handle job;  // empty when the child could not be put in one
};

// Starts the child suspended, puts it in the job, then lets it run, so that
// everything it starts is in the job too.
Result<Started> start(const std::wstring& path, std::wstring cmd, HANDLE in,
                      HANDLE out) {
  // Windows refuses a longer line with a cryptic error, emulators cut it.
  if (cmd.size() > winargs::kMaxCommandLine) {
    return fail(cat("start ", narrow(path), ": command line of ", cmd.size(),
                    " characters, Windows takes at most ",
                    winargs::kMaxCommandLine));
  }
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> attrBuf(size);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrBuf.data());
  if (!::InitializeProcThreadAttributeList(attrs, 1, 0, &size)) {
    return fail(sysError("start", ::GetLastError()));
  }
  // Only these two handles reach the child, so concurrent children never
  // hold each other's pipe ends open.
  HANDLE inherited[2] = {in, out};
  if (!::UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                   inherited, sizeof inherited, nullptr,
                                   nullptr)) {
    const DWORD err = ::GetLastError();
    ::DeleteProcThreadAttributeList(attrs);
    return fail(sysError("start", err));
  }
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = in;
  si.StartupInfo.hStdOutput = out;
  si.StartupInfo.hStdError = out;
  si.lpAttributeList = attrs;
  PROCESS_INFORMATION pi{};
  // CREATE_NO_WINDOW: a console of its own, never shown, so no window
  // flashes and a code-page switch in the script stays in that console.
  const DWORD flags =
      CREATE_NO_WINDOW | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT;
  const DWORD breakaway = breakawayFromHostJob();
  BOOL ok = ::CreateProcessW(path.c_str(), cmd.data(), nullptr, nullptr, TRUE,
                             flags | breakaway, nullptr, nullptr,
                             &si.StartupInfo, &pi);
  // An outer job of a nested chain may still refuse: stay inside then.
  if (!ok && breakaway != 0 && ::GetLastError() == ERROR_ACCESS_DENIED) {
    ok = ::CreateProcessW(path.c_str(), cmd.data(), nullptr, nullptr, TRUE,
                          flags, nullptr, nullptr, &si.StartupInfo, &pi);
  }
  const DWORD err = ok ? 0 : ::GetLastError();
  ::DeleteProcThreadAttributeList(attrs);
  if (!ok) return fail(sysError(cat("start ", narrow(path)), err));
  Started s{Handle(pi.hProcess), makeJob()};
  Handle thread(pi.hThread);
  if (!s.job.valid()) {
    warnWithoutJob(::GetLastError());
  } else if (!::AssignProcessToJobObject(s.job.get(), pi.hProcess)) {
    warnWithoutJob(::GetLastError());
    s.job.reset();  // then a kill reaches the child alone
  }
  ::ResumeThread(thread.get());
  return s;
}

bool isUtf8(std::string_view bytes) {
  return bytes.empty() ||
         ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(),
                               static_cast<int>(bytes.size()), nullptr, 0) > 0;
}

std::string fromOem(std::string_view bytes) {
  const int n = static_cast<int>(bytes.size());
  const int len = ::MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), n, nullptr, 0);
  std::wstring w(static_cast<size_t>(len), L'\0');
  ::MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), n, w.data(), len);
  return narrow(w);
}

// The interpreter prints its own messages (an execution-policy refusal, a
// parse error) in its console's OEM code page, before a script can switch
// its output to UTF-8: a line that is not UTF-8 is read in that code page.
std::string utf8Lines(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  while (!raw.empty()) {
    const size_t nl = raw.find('\n');
    const std::string_view line = raw.substr(0, nl == raw.npos ? raw.size() : nl + 1);
    if (isUtf8(line)) {
      out += line;
    } else {
      out += fromOem(line);
    }
    raw.remove_prefix(line.size());
  }
  return out;
}

DWORD msUntil(Clock::time_point t) {
  const auto d = std::chrono::ceil<std::chrono::milliseconds>(t - Clock::now());
  if (d.count() <= 0) return 0;
  return static_cast<DWORD>(std::min<int64_t>(d.count(), INFINITE - 1));
}

DWORD msFor(Clock::duration d) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(d);
  if (ms.count() <= 0) return 0;
  return static_cast<DWORD>(std::min<int64_t>(ms.count(), INFINITE - 1));
}

// Kills the child and everything in its job, then waits (bounded) for the
// child to be gone.
void terminate(const Started& child) {
  if (!child.job.valid() ||
      !::TerminateJobObject(child.job.get(), kKilledExitCode)) {
    ::TerminateProcess(child.process.get(), kKilledExitCode);
  }
  ::WaitForSingleObject(child.process.get(), kKillWaitMs);
}

// One overlapped read at a time on our end of the output pipe. While a read
// is outstanding the system writes into buf_ and ov_, so the reader never
// moves and cancels that read before it goes.
class PipeReader {
 public:
  PipeReader(Handle pipe, Handle done)
      : pipe_(std::move(pipe)), done_(std::move(done)) {}
  ~PipeReader() {
    std::string dropped;
    stop(dropped);
  }
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;

  // Signalled when the outstanding read completes.
  HANDLE event() const { return done_.get(); }
  bool pending() const { return pending_; }
  // Every write end is closed (or the pipe broke): nothing more will come.
  bool ended() const { return ended_; }

  // Starts a read unless one is outstanding or the output ended; takes what
  // completes at once.
  void post(std::string& into) {
    if (pending_ || ended_) return;
    ov_ = OVERLAPPED{};
    ov_.hEvent = done_.get();
    if (::ReadFile(pipe_.get(), buf_, sizeof buf_, nullptr, &ov_)) {
      pending_ = true;
      complete(into);
    } else if (::GetLastError() == ERROR_IO_PENDING) {
      pending_ = true;
    } else {
      ended_ = true;
    }
  }

  // Takes the outstanding read's bytes if it has completed.
  void complete(std::string& into) {
    DWORD got = 0;
    const BOOL ok = ::GetOverlappedResult(pipe_.get(), &ov_, &got, FALSE);
    if (!ok && ::GetLastError() == ERROR_IO_INCOMPLETE) return;
    pending_ = false;
    if (ok) {
      into.append(buf_, got);
    } else {
      ended_ = true;
    }
  }

  // Cancels an outstanding read and waits for it; what it got is kept.
  void stop(std::string& into) {
    if (!pending_) return;
    ::CancelIoEx(pipe_.get(), &ov_);
    DWORD got = 0;
    if (::GetOverlappedResult(pipe_.get(), &ov_, &got, TRUE)) {
      into.append(buf_, got);
    }
    pending_ = false;
  }

 private:
  Handle pipe_;
  Handle done_;
  OVERLAPPED ov_{};
  char buf_[kReadChunk];
  bool pending_ = false, ended_ = false;
};

// Watches one running child: collects its output through overlapped reads,
// notices its exit and kills its job when the context ends.
class Watch {
 public:
  Watch(const Context& ctx, Started child, Handle out, Handle readDone,
        HANDLE cancelEvent, size_t maxOutput)
      : ctx_(ctx), child_(std::move(child)), cancel_(cancelEvent),
        reader_(std::move(out), std::move(readDone)), maxOutput_(maxOutput) {}

  Outcome wait() {
    while (!finished()) step();
    reader_.stop(outcome_.output);
    if (outcome_.output.size() > maxOutput_) {
      outcome_.outputCut = true;
      outcome_.output.resize(maxOutput_);
    }
    if (!outcome_.killed) {
      if (child_.job.valid()) releaseJob(child_.job.get());
      DWORD code = 0;
      ::GetExitCodeProcess(child_.process.get(), &code);
      // All 32 bits, as the int's two's-complement pattern.
      outcome_.exitCode = static_cast<int>(code);
    } else {
      outcome_.exitCode = -1;
    }
    if (!isUtf8(outcome_.output)) outcome_.output = utf8Lines(outcome_.output);
    return std::move(outcome_);
  }

 private:
  bool finished() {
    // Past a MiB, room for all a bounded run may print at once (and the
    // reads that pass it): growing by doubling would hold the old copy and
    // the new one together.
    if (maxOutput_ != SIZE_MAX && outcome_.output.size() > kLongOutput &&
        outcome_.output.capacity() < maxOutput_) {
      outcome_.output.reserve(maxOutput_ + kReadsPerStep * kReadChunk);
    }
    postReads();
    if (outcome_.output.size() > maxOutput_) {
      // Too much: nothing more is read, and the child goes.
      if (!exited_) kill();
      return true;
    }
    if (!exited_) return false;
    return reader_.ended() || quiet_ || Clock::now() >= drainUntil_;
  }

  void step() {
    if (exited_) {
      if (!reader_.pending()) return;
      const auto until = std::min(drainUntil_, Clock::now() + kDrainQuiet);
      if (::WaitForSingleObject(reader_.event(), msUntil(until)) == WAIT_OBJECT_0) {
        reader_.complete(outcome_.output);
      } else {
        quiet_ = true;
      }
      return;
    }
    if (ctx_.done()) return kill();  // also when output never pauses
    if (!reader_.pending() && !reader_.ended()) {
      // Output keeps coming at once: look at the exit without waiting.
      if (::WaitForSingleObject(child_.process.get(), 0) == WAIT_OBJECT_0) {
        markExited();
      }
      return;
    }
    HANDLE waits[3] = {cancel_, child_.process.get(), reader_.event()};
    const DWORD n = reader_.pending() ? 3 : 2;
    const std::optional<Clock::time_point> until = ctx_.deadline();
    const DWORD r = ::WaitForMultipleObjects(n, waits, FALSE,
                                             until ? msUntil(*until) : INFINITE);
    if (r == WAIT_OBJECT_0 + 1) {
      markExited();
    } else if (r == WAIT_OBJECT_0 + 2) {
      reader_.complete(outcome_.output);
    } else if (r == WAIT_OBJECT_0 || r == WAIT_FAILED || ctx_.done()) {
      kill();
    }
  }

  // Keeps one read outstanding; takes whatever completes at once, a bounded
  // number of times so that a flood of output cannot hide the exit or the
  // deadline.
  void postReads() {
    for (int i = 0; i < kReadsPerStep && !reader_.ended() && !reader_.pending();
         ++i) {
      reader_.post(outcome_.output);
    }
  }

  void markExited() {
    exited_ = true;
    drainUntil_ = Clock::now() + kDrainLimit;
  }

  void kill() {
    outcome_.killed = true;
    terminate(child_);
    markExited();
  }

  const Context& ctx_;
  Started child_;
  HANDLE cancel_;
  PipeReader reader_;
  const size_t maxOutput_;
  bool exited_ = false, quiet_ = false;
  Clock::time_point drainUntil_{};
  Outcome outcome_;
};

// Wakes a waiting read() when its context is cancelled.
struct SetCancelEvent {
  HANDLE event;
  void operator()() const noexcept { ::SetEvent(event); }
};

Result<Handle> makeEvent() {
  Handle ev(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!ev.valid()) return fail(sysError("create event", ::GetLastError()));
  return ev;
}

}  // namespace

Result<Outcome> run(const Context& ctx, const std::string& program,
                    const std::vector<std::string>& args, size_t maxOutput) {
  if (auto e = ctx.err()) return fail(*e);
  auto path = findProgram(program);
  if (!path) return fail(path.error());
  auto pipe = makePipe(Flow::kFromChild);
  if (!pipe) return fail(pipe.error());
  auto nul = openNulForChild();
  if (!nul) return fail(nul.error());
  auto cancelEvent = makeEvent();
  if (!cancelEvent) return fail(cancelEvent.error());
  auto readDone = makeEvent();
  if (!readDone) return fail(readDone.error());

  auto child = start(*path, wide(winargs::commandLine(narrow(*path), args)),
                     nul->get(), pipe->theirs.get());
  if (!child) return fail(child.error());
  pipe->theirs.reset();  // the child holds the only write end now
  nul->reset();

  HANDLE ev = cancelEvent->get();
  std::stop_callback onCancel(ctx.stopToken(), [ev] { ::SetEvent(ev); });
  Watch watch(ctx, std::move(*child), std::move(pipe->ours),
              std::move(*readDone), ev, maxOutput);
  return watch.wait();
}

// A Child's output is handed over as the raw bytes, not decoded as run()'s
// is: a read returns whatever piece of a line has arrived, so a line-wise
// check would take a UTF-8 character cut at a read's edge for the OEM code
// page. The interpreter kept warm writes UTF-8; whoever reads it decodes
// complete lines if it must.
//
// Only the owner's thread calls write, read and finish; kill() may come
// from another thread, so it never closes a handle the owner may be
// waiting on, and the job handle, which finish() closes, is guarded.
struct Child::Impl {
  Impl(std::string name, Started started, Handle input, Handle output,
       Handle readDone, Handle writeDone, Handle cancel)
      : program(std::move(name)), child(std::move(started)),
        in(std::move(input)), writeDone(std::move(writeDone)),
        cancel(std::move(cancel)),
        reader(std::move(output), std::move(readDone)) {}

  std::string program;  // as the owner named it, for messages
  std::mutex lock;      // guards child.job and killed
  Started child;
  Handle in;  // closed by finish(): the child reads the end of its input
  Handle writeDone;
  Handle cancel;  // set when the context of a read() is cancelled
  // The last read()'s registration on its context, kept until the next
  // read() or the end. Removing it right after the cancel event woke us
  // races with the cancelling thread still finishing the callback, and
  // this C++ library's wait for that can miss its wake-up and hang.
  std::optional<std::stop_callback<SetCancelEvent>> onCancel;
  PipeReader reader;
  bool killed = false;
  bool exited = false;  // seen by read(); then waits are only a drain's
  Clock::time_point drainUntil{};  // the exit plus kDrainLimit
  bool outputEnded = false;  // read() said so; it keeps saying so
  std::optional<std::optional<int>> finished;  // finish()'s result, once

  bool hasExited() const {
    return ::WaitForSingleObject(child.process.get(), 0) == WAIT_OBJECT_0;
  }

  Error endedError() const {
    return Error(cat("write to ", quote(program), ": the process has ended"));
  }
};

Child::Child(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Dropped without finish(), it is an abnormal end: the child and whatever
// it started go, as they would with the server.
Child::~Child() {
  if (impl_ && !impl_->finished) kill();
}

Result<std::unique_ptr<Child>> Child::start(const std::string& program,
                                            const std::vector<std::string>& args) {
  auto path = findProgram(program);
  if (!path) return fail(path.error());
  auto out = makePipe(Flow::kFromChild);
  if (!out) return fail(out.error());
  auto in = makePipe(Flow::kToChild);
  if (!in) return fail(in.error());
  auto readDone = makeEvent();
  if (!readDone) return fail(readDone.error());
  auto writeDone = makeEvent();
  if (!writeDone) return fail(writeDone.error());
  auto cancel = makeEvent();
  if (!cancel) return fail(cancel.error());

  auto child = oxel::process::start(
      *path, wide(winargs::commandLine(narrow(*path), args)),
      in->theirs.get(), out->theirs.get());
  if (!child) return fail(child.error());
  // The child holds the only ends of its own now: its exit breaks both.
  in->theirs.reset();
  out->theirs.reset();
  return std::unique_ptr<Child>(new Child(std::make_unique<Impl>(
      program, std::move(*child), std::move(in->ours), std::move(out->ours),
      std::move(*readDone), std::move(*writeDone), std::move(*cancel))));
}

// Each write waits until the pipe has taken the bytes, which for more than
// its buffer means until the child reads them; an exit of the child (also
// through kill() from another thread) ends that wait, so a child that stops
// reading holds the owner no longer than it lives.
Status Child::write(std::string_view bytes) {
  Impl& m = *impl_;
  if (!m.in.valid()) {
    return fail(cat("write to ", quote(m.program), ": its input is closed"));
  }
  // A process it started may still hold the input open: an ended child is
  // an error all the same.
  if (m.hasExited()) return fail(m.endedError());
  while (!bytes.empty()) {
    const DWORD chunk =
        static_cast<DWORD>(std::min<size_t>(bytes.size(), kPipeBuffer));
    OVERLAPPED ov{};
    ov.hEvent = m.writeDone.get();
    bool gone = false;
    if (!::WriteFile(m.in.get(), bytes.data(), chunk, nullptr, &ov)) {
      const DWORD err = ::GetLastError();
      if (err == ERROR_NO_DATA || err == ERROR_BROKEN_PIPE) {
        return fail(m.endedError());
      }
      if (err != ERROR_IO_PENDING) {
        return fail(sysError(cat("write to ", quote(m.program)), err));
      }
      HANDLE waits[2] = {m.writeDone.get(), m.child.process.get()};
      if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
        gone = true;
        ::CancelIoEx(m.in.get(), &ov);
      }
    }
    // Waits for a cancelled write too: the system uses ov until then.
    DWORD put = 0;
    if (!::GetOverlappedResult(m.in.get(), &ov, &put, TRUE)) {
      const DWORD err = ::GetLastError();
      if (gone || err == ERROR_OPERATION_ABORTED || err == ERROR_NO_DATA ||
          err == ERROR_BROKEN_PIPE) {
        return fail(m.endedError());
      }
      return fail(sysError(cat("write to ", quote(m.program)), err));
    }
    bytes.remove_prefix(put);
    if (gone && !bytes.empty()) return fail(m.endedError());
  }
  return {};
}

// A read left outstanding when the context ends stays outstanding: the
// next call takes its bytes, so nothing the child wrote is lost.
Result<bool> Child::read(const Context& ctx, std::string& into) {
  Impl& m = *impl_;
  if (m.outputEnded) return false;
  if (auto e = ctx.err()) return fail(*e);
  // In this order, so that neither the last context nor this one's own
  // registration (run at once when already cancelled) is undone.
  m.onCancel.reset();
  ::ResetEvent(m.cancel.get());
  m.onCancel.emplace(ctx.stopToken(), SetCancelEvent{m.cancel.get()});
  const size_t before = into.size();
  // Once the child has exited, what it wrote is in the pipe already; a
  // process it started may keep the pipe open, and is waited for only
  // briefly (kDrainQuiet for each read, kDrainLimit in all).
  std::optional<Clock::time_point> drainUntil;
  auto drainFromNow = [&] { drainUntil = std::min(m.drainUntil, Clock::now() + kDrainQuiet); };
  if (m.exited) drainFromNow();
  for (;;) {
    m.reader.post(into);
    if (into.size() > before) return true;
    if (m.reader.ended()) {
      m.outputEnded = true;
      return false;
    }
    if (!m.reader.pending()) continue;  // an empty read: ask again

    std::optional<Clock::time_point> until = ctx.deadline();
    if (drainUntil && (!until || *drainUntil < *until)) until = drainUntil;
    HANDLE waits[3] = {m.cancel.get(), m.reader.event(), m.child.process.get()};
    const DWORD r = ::WaitForMultipleObjects(m.exited ? 2 : 3, waits, FALSE,
                                             until ? msUntil(*until) : INFINITE);
    if (r == WAIT_OBJECT_0 + 1) {
      m.reader.complete(into);
    } else if (r == WAIT_OBJECT_0 + 2) {
      m.exited = true;
      m.drainUntil = Clock::now() + kDrainLimit;
      drainFromNow();
    } else if (r == WAIT_FAILED) {
      return fail(sysError("wait for output", ::GetLastError()));
    } else if (auto e = ctx.err()) {
      return fail(*e);
    } else if (drainUntil && Clock::now() >= *drainUntil) {
      m.reader.stop(into);
      m.outputEnded = true;
      return into.size() > before;
    }
  }
}

void Child::kill() {
  Impl& m = *impl_;
  std::lock_guard guard(m.lock);
  m.killed = true;
  terminate(m.child);
}

std::optional<int> Child::finish(Clock::duration grace) {
  Impl& m = *impl_;
  if (m.finished) return *m.finished;
  m.in.reset();  // the child reads the end of its input
  std::optional<int> code;
  if (::WaitForSingleObject(m.child.process.get(), msFor(grace)) != WAIT_OBJECT_0) {
    kill();
  }
  {
    std::lock_guard guard(m.lock);
    if (!m.killed) {
      if (m.child.job.valid()) releaseJob(m.child.job.get());
      DWORD exit = 0;
      ::GetExitCodeProcess(m.child.process.get(), &exit);
      code = static_cast<int>(exit);  // all 32 bits, as with run()
    }
    // Released or emptied, the job has nothing left to do; the process
    // handle and the output stay, so what it wrote last can still be read.
    m.child.job.reset();
  }
  m.finished.emplace(code);
  return code;
}

}  // namespace oxel::process
