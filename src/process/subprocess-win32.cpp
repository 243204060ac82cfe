// Child processes on Windows. The child gets its own hidden
// console, the null device as input and one pipe for both output streams,
// inherits those two handles and nothing else, and runs in a job object so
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

// After the child exits, output that a process it started keeps open is
// read only this long.
constexpr auto kDrainAfterExit = std::chrono::milliseconds(150);
// How long a killed child may take to be gone.
constexpr DWORD kKillWaitMs = 5000;
// The exit code a killed child is given.
constexpr UINT kKilledExitCode = 1;
constexpr DWORD kReadChunk = 64 * 1024;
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

struct OutputPipe {
  Handle read;   // ours, overlapped
  Handle write;  // the child's, inheritable
};

// A named pipe, because anonymous pipes cannot be read with overlapped I/O.
// One instance only, created first by us: nobody else can take the name's
// place or connect besides our own write end.
Result<OutputPipe> makeOutputPipe() {
  static std::atomic<unsigned long> serial{0};
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::wstring name = wide(cat(
        "\\\\.\\pipe\\oxel-computer-", ::GetCurrentProcessId(), "-",
        serial.fetch_add(1), "-", ::GetTickCount64()));
    Handle read(::CreateNamedPipeW(
        name.c_str(),
        PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED |
            FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT |
            PIPE_REJECT_REMOTE_CLIENTS,
        1, 0, kReadChunk, 0, nullptr));
    if (!read.valid()) {
      const DWORD err = ::GetLastError();
      if (err == ERROR_ACCESS_DENIED || err == ERROR_PIPE_BUSY) continue;
      return fail(sysError("create output pipe", err));
    }
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // FILE_READ_ATTRIBUTES too: a child that asks about its output handle
    // (its type, whether it is a console) is answered, not refused.
    Handle write(::CreateFileW(name.c_str(),
                               GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0,
                               &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                               nullptr));
    if (!write.valid()) {
      return fail(sysError("open output pipe", ::GetLastError()));
    }
    return OutputPipe{std::move(read), std::move(write)};
  }
  return fail("create output pipe: no free pipe name");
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
Result<Started> start(const std::wstring& path, std::wstring cmd, HANDLE nul,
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
  // Only these two handles reach the child, so concurrent runs never hold
  // each other's pipe ends open.
  HANDLE inherited[2] = {nul, out};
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
  si.StartupInfo.hStdInput = nul;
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

// Watches one running child: collects its output through overlapped reads,
// notices its exit and kills its job when the context ends.
class Watch {
 public:
  Watch(const Context& ctx, Started child, Handle out, Handle readDone,
        HANDLE cancelEvent)
      : ctx_(ctx), child_(std::move(child)), out_(std::move(out)),
        cancel_(cancelEvent), readDone_(std::move(readDone)) {}

  ~Watch() { stopReading(); }

  Outcome wait() {
    while (!finished()) step();
    stopReading();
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
    issueReads();
    if (!exited_) return false;
    return eof_ || Clock::now() >= drainUntil_;
  }

  void step() {
    if (exited_) {
      if (pending_ && ::WaitForSingleObject(readDone_.get(),
                                            msUntil(drainUntil_)) ==
                          WAIT_OBJECT_0) {
        completeRead();
      }
      return;
    }
    if (ctx_.done()) return kill();  // also when output never pauses
    if (!pending_ && !eof_) {
      // Output keeps coming at once: look at the exit without waiting.
      if (::WaitForSingleObject(child_.process.get(), 0) == WAIT_OBJECT_0) {
        markExited();
      }
      return;
    }
    HANDLE waits[3] = {cancel_, child_.process.get(), readDone_.get()};
    const DWORD n = pending_ ? 3 : 2;
    const std::optional<Clock::time_point> until = ctx_.deadline();
    const DWORD r = ::WaitForMultipleObjects(n, waits, FALSE,
                                             until ? msUntil(*until) : INFINITE);
    if (r == WAIT_OBJECT_0 + 1) {
      markExited();
    } else if (r == WAIT_OBJECT_0 + 2) {
      completeRead();
    } else if (r == WAIT_OBJECT_0 || r == WAIT_FAILED || ctx_.done()) {
      kill();
    }
  }

  // Keeps one read outstanding; takes whatever completes at once, a bounded
  // number of times so that a flood of output cannot hide the exit or the
  // deadline.
  void issueReads() {
    for (int i = 0; i < kReadsPerStep && !eof_ && !pending_; ++i) {
      ov_ = OVERLAPPED{};
      ov_.hEvent = readDone_.get();
      if (::ReadFile(out_.get(), buf_, sizeof buf_, nullptr, &ov_)) {
        pending_ = true;
        completeRead();
      } else if (::GetLastError() == ERROR_IO_PENDING) {
        pending_ = true;
      } else {
        eof_ = true;  // every write end is closed (or the pipe broke)
      }
    }
  }

  void completeRead() {
    DWORD got = 0;
    const BOOL ok = ::GetOverlappedResult(out_.get(), &ov_, &got, FALSE);
    if (!ok && ::GetLastError() == ERROR_IO_INCOMPLETE) return;
    pending_ = false;
    if (ok) {
      outcome_.output.append(buf_, got);
    } else {
      eof_ = true;
    }
  }

  // A read still outstanding is cancelled and waited for: the system writes
  // into buf_ and ov_ until it reports back.
  void stopReading() {
    if (!pending_) return;
    ::CancelIoEx(out_.get(), &ov_);
    DWORD got = 0;
    if (::GetOverlappedResult(out_.get(), &ov_, &got, TRUE)) {
      outcome_.output.append(buf_, got);
    }
    pending_ = false;
  }

  void markExited() {
    exited_ = true;
    drainUntil_ = Clock::now() + kDrainAfterExit;
  }

  // Kills the child and everything in its job, then waits for the child.
  void kill() {
    outcome_.killed = true;
    if (!child_.job.valid() ||
        !::TerminateJobObject(child_.job.get(), kKilledExitCode)) {
      ::TerminateProcess(child_.process.get(), kKilledExitCode);
    }
    ::WaitForSingleObject(child_.process.get(), kKillWaitMs);
    markExited();
  }

  const Context& ctx_;
  Started child_;
  Handle out_;
  HANDLE cancel_;
  Handle readDone_;
  OVERLAPPED ov_{};
  char buf_[kReadChunk];
  bool pending_ = false, eof_ = false, exited_ = false;
  Clock::time_point drainUntil_{};
  Outcome outcome_;
};

}  // namespace

Result<Outcome> run(const Context& ctx, const std::string& program,
                    const std::vector<std::string>& args) {
  if (auto e = ctx.err()) return fail(*e);
  auto path = findProgram(program);
  if (!path) return fail(path.error());
  auto pipe = makeOutputPipe();
  if (!pipe) return fail(pipe.error());
  auto nul = openNulForChild();
  if (!nul) return fail(nul.error());
  Handle cancelEvent(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  Handle readDone(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!cancelEvent.valid() || !readDone.valid()) {
    return fail(sysError("create event", ::GetLastError()));
  }

  auto child = start(*path, wide(winargs::commandLine(narrow(*path), args)),
                     nul->get(), pipe->write.get());
  if (!child) return fail(child.error());
  pipe->write.reset();  // the child holds the only write end now
  nul->reset();

  HANDLE ev = cancelEvent.get();
  std::stop_callback onCancel(ctx.stopToken(), [ev] { ::SetEvent(ev); });
  Watch watch(ctx, std::move(*child), std::move(pipe->read),
              std::move(readDone), ev);
  return watch.wait();
}

}  // namespace oxel::process
