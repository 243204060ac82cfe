// A stand-in for the interpreter in the Windows process tests, installed as
// powershell.exe ahead of any other on PATH. Every answer starts with
// "winprobe", so a test can tell it reached this program and not another
// of that name (Wine ships one that prints nothing and exits 0).
//
//   args ...           each argument as the C runtime and CommandLineToArgvW
//                      see it, in hexadecimal UTF-8
//   out                writes to stdout and stderr alternately
//   exit N             exits with the 32-bit code N
//   sleep MS           sleeps, then exits 0
//   stdin              counts the bytes of standard input
//   hold MS            starts "sleep MS" sharing our output, exits at once
//   hold-sleep MS      the same, then sleeps MS itself
//   ticks N MS [H]     N lines "tick I", each after a pause of MS; sets
//                      the event of handle value H after the first
//   trickle N MS       starts "ticks N MS" sharing our output, exits once
//                      its first line is out
//   spawn MS           starts "sleep MS" with no handle of ours, exits
//   reset-event H      tries ResetEvent on handle value H
//   console            switches its console's output code page to UTF-8
//   pid-sleep MS       writes its process id to the file named by
//                      OXEL_PROBE_PIDFILE, then sleeps
//   oem                a line in the OEM code page, then a line in UTF-8
//   pipe-info          asks about its output pipe (needs read-attributes
//                      access to the handle)
//   serve              answers standard input line by line, as a warm
//                      interpreter would (see serve() for the requests)
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void put(HANDLE h, const std::string& s) {
  DWORD n = 0;
  ::WriteFile(h, s.data(), static_cast<DWORD>(s.size()), &n, nullptr);
}

void say(const std::string& s) {
  put(::GetStdHandle(STD_OUTPUT_HANDLE), "winprobe " + s + "\n");
}

std::string hexUtf8(const wchar_t* w) {
  const int len = ::WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0,
                                        nullptr, nullptr);
  std::string u(static_cast<size_t>(len), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w, -1, u.data(), len, nullptr, nullptr);
  u.pop_back();  // the terminating NUL
  std::string hex;
  for (unsigned char c : u) {
    static const char digits[] = "0123456789abcdef";
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

int args(int argc, wchar_t** argv) {
  say("args");
  int n = 0;
  wchar_t** split = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  for (int i = 2; i < argc; ++i) say("argv " + hexUtf8(argv[i]));
  for (int i = 2; i < n; ++i) say("clta " + hexUtf8(split[i]));
  ::LocalFree(split);
  return 0;
}

int out() {
  HANDLE o = ::GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE e = ::GetStdHandle(STD_ERROR_HANDLE);
  put(o, "winprobe o1\n");
  put(e, "winprobe e1\n");
  put(o, "winprobe o2\n");
  put(e, "winprobe e2\n");
  return 0;
}

// Starts this program again with `verbArgs`; returns its process id.
DWORD startSelf(const std::wstring& verbArgs, bool shareOutput) {
  wchar_t self[MAX_PATH];
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring cmd = L"\"" + std::wstring(self) + L"\" " + verbArgs;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  if (shareOutput) {
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  }
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(self, cmd.data(), nullptr, nullptr, shareOutput,
                        CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi)) {
    say("cannot start: " + std::to_string(::GetLastError()));
    ::ExitProcess(90);
  }
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return pi.dwProcessId;
}

DWORD startSleeper(const wchar_t* ms, bool shareOutput) {
  return startSelf(std::wstring(L"sleep ") + ms, shareOutput);
}

int ticks(unsigned long n, unsigned long ms, HANDLE first) {
  for (unsigned long i = 1; i <= n; ++i) {
    ::Sleep(ms);
    say("tick " + std::to_string(i));
    if (i == 1 && first != nullptr) ::SetEvent(first);
  }
  return 0;
}

// The helper's start takes longer than the pauses between its lines, the
// more so under Wine: we leave once its first line is out, so that what
// follows comes after our exit at the pace asked for.
int trickle(const wchar_t* n, const wchar_t* ms) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE first = ::CreateEventW(&inherit, TRUE, FALSE, nullptr);
  const std::wstring helper = std::wstring(L"ticks ") + n + L" " + ms + L" " +
                              std::to_wstring(reinterpret_cast<uintptr_t>(first));
  say("helper " + std::to_string(startSelf(helper, true)));
  if (::WaitForSingleObject(first, 20000) != WAIT_OBJECT_0) say("no first tick");
  return 0;
}

int stdinBytes() {
  char buf[4096];
  unsigned long total = 0;
  DWORD got = 0;
  while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buf, sizeof buf, &got,
                    nullptr) &&
         got > 0) {
    total += got;
  }
  say("stdin " + std::to_string(total));
  return 0;
}

int pidSleep(const wchar_t* ms) {
  wchar_t file[MAX_PATH];
  const DWORD n = ::GetEnvironmentVariableW(L"OXEL_PROBE_PIDFILE", file, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 65;
  HANDLE h = ::CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  put(h, std::to_string(::GetCurrentProcessId()));
  ::CloseHandle(h);
  say("pid-sleep");
  ::Sleep(std::wcstoul(ms, nullptr, 10));
  return 0;
}

int pipeInfo() {
  DWORD flags = 0;
  const bool ok = ::GetNamedPipeInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &flags,
                                     nullptr, nullptr, nullptr);
  say(ok ? "pipe-info answered" : "pipe-info refused " + std::to_string(::GetLastError()));
  return 0;
}

// "你好" in code page 936: not UTF-8, and two characters in most OEM pages.
int oem() {
  put(::GetStdHandle(STD_OUTPUT_HANDLE), "winprobe \xC4\xE3\xBA\xC3\r\n");
  put(::GetStdHandle(STD_OUTPUT_HANDLE), "winprobe 中文\r\n");
  return 1;
}

// Requests, one a line:
//   err TEXT       "winprobe TEXT" on stderr
//   exit N         exits with the 32-bit code N
//   pid            "winprobe pid <its process id>"
//   hold MS        starts "sleep MS" sharing our streams: "helper <id>"
//   spawn MS       starts "sleep MS" with no handle of ours: "spawned <id>"
//   deaf           from now on the end of input does not end it
//   anything else  "winprobe echo <line>"
// At the end of input: "winprobe eof", then exits 0 (unless deaf).
int serve() {
  HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  bool deaf = false;
  std::string pending;
  char buf[4096];
  DWORD got = 0;
  while (::ReadFile(in, buf, sizeof buf, &got, nullptr) && got > 0) {
    pending.append(buf, got);
    size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t sp = line.find(' ');
      const std::string verb = line.substr(0, sp);
      const std::string rest = sp == std::string::npos ? "" : line.substr(sp + 1);
      const std::wstring wrest(rest.begin(), rest.end());
      if (verb == "err") {
        put(::GetStdHandle(STD_ERROR_HANDLE), "winprobe " + rest + "\n");
      } else if (verb == "exit") {
        ::ExitProcess(static_cast<UINT>(std::strtoul(rest.c_str(), nullptr, 10)));
      } else if (verb == "pid") {
        say("pid " + std::to_string(::GetCurrentProcessId()));
      } else if (verb == "hold") {
        say("helper " + std::to_string(startSleeper(wrest.c_str(), true)));
      } else if (verb == "spawn") {
        say("spawned " + std::to_string(startSleeper(wrest.c_str(), false)));
      } else if (verb == "deaf") {
        deaf = true;
        say("deaf");
      } else {
        say("echo " + line);
      }
    }
  }
  say("eof");
  if (deaf) ::Sleep(INFINITE);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring verb = argc > 1 ? argv[1] : L"";
  const wchar_t* arg = argc > 2 ? argv[2] : L"0";
  if (verb == L"args") return args(argc, argv);
  if (verb == L"out") return out();
  if (verb == L"exit") {
    const unsigned long code = std::wcstoul(arg, nullptr, 10);
    say("exit " + std::to_string(code));
    ::ExitProcess(static_cast<UINT>(code));
  }
  if (verb == L"sleep") {
    say("sleep");
    ::Sleep(std::wcstoul(arg, nullptr, 10));
    return 0;
  }
  if (verb == L"stdin") return stdinBytes();
  if (verb == L"hold" || verb == L"hold-sleep") {
    say("helper " + std::to_string(startSleeper(arg, true)));
    if (verb == L"hold-sleep") ::Sleep(std::wcstoul(arg, nullptr, 10));
    return 0;
  }
  if (verb == L"spawn") {
    say("spawned " + std::to_string(startSleeper(arg, false)));
    return 0;
  }
  if (verb == L"ticks" || verb == L"trickle") {
    const wchar_t* ms = argc > 3 ? argv[3] : L"0";
    if (verb == L"trickle") return trickle(arg, ms);
    HANDLE first = argc > 4 ? reinterpret_cast<HANDLE>(static_cast<uintptr_t>(
                                  std::wcstoull(argv[4], nullptr, 10)))
                            : nullptr;
    return ticks(std::wcstoul(arg, nullptr, 10), std::wcstoul(ms, nullptr, 10), first);
  }
  if (verb == L"reset-event") {
    HANDLE h = reinterpret_cast<HANDLE>(
        static_cast<uintptr_t>(std::wcstoull(arg, nullptr, 10)));
    say(::ResetEvent(h) ? "reset done" : "reset refused");
    return 0;
  }
  if (verb == L"console") {
    // Fails without a console; with a shared one it would change the
    // parent's code page too.
    say(::SetConsoleOutputCP(CP_UTF8) && ::GetConsoleOutputCP() == CP_UTF8
            ? "console switched"
            : "console missing");
    return 0;
  }
  if (verb == L"pid-sleep") return pidSleep(arg);
  if (verb == L"oem") return oem();
  if (verb == L"pipe-info") return pipeInfo();
  if (verb == L"serve") return serve();
  say("unknown verb");
  return 64;
}
