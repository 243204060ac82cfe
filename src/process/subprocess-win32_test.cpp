// The Windows process layer against tests/winprobe, installed as
// powershell.exe in a folder whose name needs quoting and UTF-16, ahead of
// everything else on PATH.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "process/files.h"
#include "process/subprocess.h"
#include "base/format.h"
#include "base/win32util.h"

namespace oxel::process {
namespace {

using files::readFile;
using files::tempDir;

using namespace std::string_literals;
using win32::Handle;
using win32::narrow;
using win32::wide;

std::wstring exeDir() {
  wchar_t buf[MAX_PATH];
  std::wstring p(buf, ::GetModuleFileNameW(nullptr, buf, MAX_PATH));
  return p.substr(0, p.find_last_of(L"\\/"));
}

std::string hex(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    out += "0123456789abcdef"[c >> 4];
    out += "0123456789abcdef"[c & 15];
  }
  return out;
}

class ProbeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = wide(cat(tempDir(), "\\oxel probe 目录 ", ::GetCurrentProcessId()));
    ::CreateDirectoryW(dir_.c_str(), nullptr);
    const std::wstring from = exeDir() + L"\\winprobe\\powershell.exe";
    const std::wstring to = dir_ + L"\\powershell.exe";
    ASSERT_TRUE(::CopyFileW(from.c_str(), to.c_str(), FALSE))
        << "probe missing at " << narrow(from);
    wchar_t path[32767];
    const DWORD n = ::GetEnvironmentVariableW(L"PATH", path, 32767);
    oldPath_.assign(path, n);
    ::SetEnvironmentVariableW(L"PATH", (dir_ + L";" + oldPath_).c_str());
  }

  static void TearDownTestSuite() {
    ::SetEnvironmentVariableW(L"PATH", oldPath_.c_str());
    ::DeleteFileW((dir_ + L"\\powershell.exe").c_str());
    ::RemoveDirectoryW(dir_.c_str());
  }

  static Outcome mustRun(const Context& ctx, std::vector<std::string> args) {
    auto r = run(ctx, "powershell", args);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
    return r ? *r : Outcome{};
  }

  // A guard so that a fault shows as a failed test, not a hung one.
  static Context guarded() {
    return Context::background().withTimeout(std::chrono::seconds(20));
  }

  static std::wstring dir_;
  static std::wstring oldPath_;
};

std::wstring ProbeTest::dir_;
std::wstring ProbeTest::oldPath_;

// The process id after "winprobe <label> " in the output, or 0.
DWORD pidAfter(const std::string& output, const std::string& label) {
  const std::string key = cat("winprobe ", label, " ");
  const size_t at = output.find(key);
  if (at == std::string::npos) return 0;
  return static_cast<DWORD>(std::stoul(output.substr(at + key.size())));
}

// Whether the process is still running; a process that can no longer be
// opened has ended.
bool alive(DWORD pid) {
  Handle h(::OpenProcess(SYNCHRONIZE, FALSE, pid));
  return h.valid() && ::WaitForSingleObject(h.get(), 0) == WAIT_TIMEOUT;
}

bool endedWithin(DWORD pid, DWORD ms) {
  Handle h(::OpenProcess(SYNCHRONIZE, FALSE, pid));
  return !h.valid() || ::WaitForSingleObject(h.get(), ms) == WAIT_OBJECT_0;
}

void stopProcess(DWORD pid) {
  Handle h(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
  if (!h.valid()) return;
  ::TerminateProcess(h.get(), 0);
  ::WaitForSingleObject(h.get(), 5000);
}

struct ArgsCase {
  const char* name;
  std::vector<std::string> args;
};
void PrintTo(const ArgsCase& c, std::ostream* os) { *os << c.name; }

class ArgsRoundTripTest : public ProbeTest,
                          public ::testing::WithParamInterface<ArgsCase> {};

// Both splitters a child may use (the C runtime's and CommandLineToArgvW)
// must read back exactly what was passed.
TEST_P(ArgsRoundTripTest, ChildReadsEveryArgumentUnchanged) {
  std::vector<std::string> args = {"args"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  Outcome o = mustRun(guarded(), args);
  std::string want = "winprobe args\n";
  for (const std::string& a : GetParam().args) want += cat("winprobe argv ", hex(a), "\n");
  for (const std::string& a : GetParam().args) want += cat("winprobe clta ", hex(a), "\n");
  EXPECT_EQ(o.output, want);
  EXPECT_EQ(o.exitCode, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Awkward, ArgsRoundTripTest,
    ::testing::Values(
        ArgsCase{"spaces", {"two words", " lead", "trail ", "  "}},
        ArgsCase{"tabs_and_newlines", {"a\tb", "line\nbreak"}},
        ArgsCase{"quotes", {"\"", "say \"hi\"", "\"\"", "a\"b"}},
        ArgsCase{"trailing_backslashes",
                 {"C:\\dir\\", "C:\\my dir\\", "\\\\", "x\\\\\\"}},
        ArgsCase{"backslashes_before_quotes", {"a\\\"b", "a\\\\\"b c", "\\\""}},
        ArgsCase{"empty_strings", {"", "x", "", ""}},
        ArgsCase{"apostrophes", {"it's", "'quoted'", "O'Brien's 'x'"}},
        ArgsCase{"chinese", {"中文", "打开 记事本", "“引号”"}},
        ArgsCase{"emoji", {"😀", "a 🚀 \"b\" \\"}},
        ArgsCase{"script_like",
                 {"-NoProfile", "-NonInteractive", "-Command",
                  "$x = 'a b'; Write-Output \"$x\\\" 'done'"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProbeTest, StdoutAndStderrArriveInWriteOrder) {
  Outcome o = mustRun(guarded(), {"out"});
  EXPECT_EQ(o.output, "winprobe o1\nwinprobe e1\nwinprobe o2\nwinprobe e2\n");
}

TEST_F(ProbeTest, StandardInputIsEmpty) {
  Outcome o = mustRun(guarded(), {"stdin"});
  EXPECT_EQ(o.output, "winprobe stdin 0\n");
}

struct ExitCase {
  const char* name;
  uint32_t code;
};
void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class ExitCodeTest : public ProbeTest,
                     public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitCodeTest, FullCodeIsReported) {
  const uint32_t code = GetParam().code;
  Outcome o = mustRun(guarded(), {"exit", std::to_string(code)});
  EXPECT_EQ(o.output, cat("winprobe exit ", static_cast<unsigned long>(code), "\n"));
  EXPECT_FALSE(o.killed);
  EXPECT_EQ(static_cast<uint32_t>(o.exitCode), code);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ExitCodeTest,
    ::testing::Values(ExitCase{"zero", 0}, ExitCase{"small", 7},
                      ExitCase{"byte_max", 255}, ExitCase{"above_a_byte", 256},
                      ExitCase{"access_violation", 0xC0000005u},
                      ExitCase{"all_bits", 0xFFFFFFFFu}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProbeTest, DeadlineKillsTheChildAndWhatItStarted) {
  // Long enough for a slow Wine start to print the helper's id first.
  const Context ctx = Context::background().withTimeout(std::chrono::seconds(5));
  Outcome o = mustRun(ctx, {"hold-sleep", "30000"});
  EXPECT_TRUE(o.killed);
  const DWORD helper = pidAfter(o.output, "helper");
  ASSERT_NE(helper, 0u) << o.output;
  EXPECT_TRUE(endedWithin(helper, 5000)) << "helper " << helper << " survived";
  stopProcess(helper);
}

TEST_F(ProbeTest, CancellationKillsTheChild) {
  const Context ctx = guarded().withCancel();
  std::jthread canceller([ctx] {
    std::this_thread::sleep_for(std::chrono::seconds(4));
    ctx.cancel();
  });
  Outcome o = mustRun(ctx, {"sleep", "30000"});
  EXPECT_TRUE(o.killed);
  EXPECT_TRUE(ctx.err() && ctx.err()->is(ErrorKind::kCancelled));
  EXPECT_EQ(o.output, "winprobe sleep\n");
}

// A helper that keeps the output pipe open must not hold the run: without
// the brief drain the guard's deadline would end it as killed.
TEST_F(ProbeTest, HelperHoldingThePipeDoesNotHoldTheRun) {
  Outcome o = mustRun(guarded(), {"hold", "30000"});
  EXPECT_FALSE(o.killed);
  EXPECT_EQ(o.exitCode, 0);
  const DWORD helper = pidAfter(o.output, "helper");
  ASSERT_NE(helper, 0u) << o.output;
  EXPECT_TRUE(alive(helper)) << "a normal end must not kill the helper";
  stopProcess(helper);
}

// What a helper holding the pipe writes after the exit is read as long as
// it keeps coming, and a helper that never stops writing ends the run soon.
TEST_F(ProbeTest, OutputAfterTheExitIsReadWhileItKeepsComing) {
  Outcome o = mustRun(guarded(), {"trickle", "8", "30"});
  EXPECT_FALSE(o.killed);
  ASSERT_NE(pidAfter(o.output, "helper"), 0u) << o.output;
  EXPECT_NE(o.output.find("winprobe tick 8\n"), std::string::npos) << o.output;
}

TEST_F(ProbeTest, HelperThatKeepsWritingDoesNotHoldTheRun) {
  const auto start = std::chrono::steady_clock::now();
  Outcome o = mustRun(guarded(), {"trickle", "100000", "20"});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_FALSE(o.killed);
  EXPECT_NE(o.output.find("winprobe tick 1\n"), std::string::npos) << o.output;
  const DWORD helper = pidAfter(o.output, "helper");
  ASSERT_NE(helper, 0u) << o.output;
  stopProcess(helper);
}

TEST_F(ProbeTest, StartedProgramOutlivesANormalEnd) {
  Outcome o = mustRun(guarded(), {"spawn", "30000"});
  EXPECT_FALSE(o.killed);
  const DWORD started = pidAfter(o.output, "spawned");
  ASSERT_NE(started, 0u) << o.output;
  EXPECT_TRUE(alive(started));
  stopProcess(started);
}

// The server's part of the next test: only when that test started it.
TEST_F(ProbeTest, ServerPartRunsAProbe) {
  if (::GetEnvironmentVariableW(L"OXEL_PROBE_PIDFILE", nullptr, 0) == 0) {
    GTEST_SKIP() << "run by KilledServerTakesItsInterpreterWithIt only";
  }
  mustRun(guarded(), {"pid-sleep", "30000"});
}

// A server killed outright closes its job handle, and the job (kill on
// close while a script runs) ends the interpreter it was running.
TEST_F(ProbeTest, KilledServerTakesItsInterpreterWithIt) {
  const std::wstring pidFile =
      wide(cat(tempDir(), "\\oxel-probe-pid-", ::GetCurrentProcessId(), ".txt"));
  ::DeleteFileW(pidFile.c_str());
  wchar_t self[MAX_PATH];
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring cmd =
      L"\"" + std::wstring(self) + L"\" --gtest_filter=ProbeTest.ServerPartRunsAProbe";
  ::SetEnvironmentVariableW(L"OXEL_PROBE_PIDFILE", pidFile.c_str());
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  const BOOL started = ::CreateProcessW(self, cmd.data(), nullptr, nullptr, FALSE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
  ::SetEnvironmentVariableW(L"OXEL_PROBE_PIDFILE", nullptr);
  ASSERT_TRUE(started) << ::GetLastError();
  Handle server(pi.hProcess);
  Handle serverThread(pi.hThread);
  std::string pid;
  for (int i = 0; i < 150 && pid.empty(); ++i) {
    ::Sleep(100);
    pid = readFile(narrow(pidFile)).value_or("");
  }
  ::TerminateProcess(server.get(), 9);
  ::WaitForSingleObject(server.get(), 5000);
  ::DeleteFileW(pidFile.c_str());
  // The killed server could not remove its copy of the probe.
  const std::wstring serverDir =
      wide(cat(tempDir(), "\\oxel probe 目录 ", static_cast<unsigned long>(pi.dwProcessId)));
  ASSERT_FALSE(pid.empty()) << "the probe never started";
  const DWORD probe = static_cast<DWORD>(std::stoul(pid));
  EXPECT_TRUE(endedWithin(probe, 5000)) << "interpreter " << probe << " outlived the server";
  stopProcess(probe);
  ::DeleteFileW((serverDir + L"\\powershell.exe").c_str());
  ::RemoveDirectoryW(serverDir.c_str());
}

// A line the interpreter printed in the console's OEM code page (before a
// script switched to UTF-8) arrives as its characters, not as U+FFFD; a
// UTF-8 line next to it stays as it is.
TEST_F(ProbeTest, OutputThatIsNotUtf8IsReadInTheOemCodePage) {
  Outcome o = mustRun(guarded(), {"oem"});
  const char oem[] = "\xC4\xE3\xBA\xC3";
  wchar_t w[8];
  const int n = ::MultiByteToWideChar(CP_OEMCP, 0, oem, 4, w, 8);
  EXPECT_EQ(o.output, cat("winprobe ", narrow(std::wstring_view(w, static_cast<size_t>(n))),
                          "\r\nwinprobe 中文\r\n"));
  EXPECT_EQ(o.exitCode, 1);
}

// The child's end of the output pipe answers questions about itself (a
// runtime that checks what its standard output is needs that). Windows
// refuses GetNamedPipeInfo without read-attributes access; Wine does not
// check it, so only Windows can fail this.
TEST_F(ProbeTest, ChildCanAskAboutItsOutputPipe) {
  Outcome o = mustRun(guarded(), {"pipe-info"});
  EXPECT_EQ(o.output, "winprobe pipe-info answered\n");
}

// Only the pipe and the null device reach the child: an inheritable handle
// the server holds for anything else stays out of its reach.
TEST_F(ProbeTest, OtherInheritableHandlesStayWithTheServer) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle ev(::CreateEventW(&inherit, TRUE, TRUE, nullptr));
  ASSERT_TRUE(ev.valid());
  const auto value = reinterpret_cast<uintptr_t>(ev.get());
  Outcome o = mustRun(guarded(), {"reset-event", std::to_string(value)});
  EXPECT_EQ(o.output, "winprobe reset refused\n");
  EXPECT_EQ(::WaitForSingleObject(ev.get(), 0), WAIT_OBJECT_0);
}

// The child has a console of its own: switching its code page works and
// leaves the server's (or its terminal's) alone.
TEST_F(ProbeTest, ChildConsoleIsItsOwn) {
  const UINT before = ::GetConsoleOutputCP();
  Outcome o = mustRun(guarded(), {"console"});
  EXPECT_EQ(o.output, "winprobe console switched\n");
  EXPECT_EQ(::GetConsoleOutputCP(), before);
}

TEST_F(ProbeTest, ConcurrentRunsKeepTheirOwnOutput) {
  constexpr int kRuns = 6;
  std::vector<Outcome> outs(kRuns);
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < kRuns; ++i) {
      threads.emplace_back([&outs, i] {
        outs[i] = mustRun(guarded(), {"args", cat("run ", i)});
      });
    }
  }
  for (int i = 0; i < kRuns; ++i) {
    EXPECT_EQ(outs[i].output,
              cat("winprobe args\nwinprobe argv ", hex(cat("run ", i)),
                  "\nwinprobe clta ", hex(cat("run ", i)), "\n"));
  }
}

// A Child against the probe's "serve" verb, which answers its input line
// by line as a kept-warm interpreter does.
class ChildTest : public ProbeTest {
 protected:
  static std::unique_ptr<Child> startProbe(std::vector<std::string> args = {"serve"}) {
    auto c = Child::start("powershell", args);
    EXPECT_TRUE(c.has_value()) << (c ? "" : c.error().message());
    return c ? std::move(*c) : nullptr;
  }

  static void mustWrite(Child& c, std::string_view bytes) {
    const Status s = c.write(bytes);
    ASSERT_TRUE(s.has_value()) << s.error().message();
  }

  // Reads until `lines` whole lines have arrived (no more are asked for).
  static std::string readLines(Child& c, size_t lines) {
    std::string got;
    const Context ctx = guarded();
    while (static_cast<size_t>(std::count(got.begin(), got.end(), '\n')) < lines) {
      auto r = c.read(ctx, got);
      if (!r || !*r) {
        ADD_FAILURE() << (r ? "output ended" : r.error().message()) << " after \""
                      << got << "\"";
        break;
      }
    }
    return got;
  }

  // Reads until the output ends.
  static std::string readAll(Child& c) {
    std::string got;
    const Context ctx = guarded();
    for (;;) {
      auto r = c.read(ctx, got);
      if (!r) {
        ADD_FAILURE() << r.error().message() << " after \"" << got << "\"";
        break;
      }
      if (!*r) break;
    }
    return got;
  }

  // The child's process id, asked of the child.
  static DWORD pidOf(Child& c) {
    mustWrite(c, "pid\n");
    return pidAfter(readLines(c, 1), "pid");
  }
};

TEST_F(ChildTest, RequestsAndRepliesTakeTurns) {
  auto c = startProbe();
  ASSERT_TRUE(c);
  for (int i = 0; i < 5; ++i) {
    mustWrite(*c, cat("request ", i, " 中文\n"));
    EXPECT_EQ(readLines(*c, 1), cat("winprobe echo request ", i, " 中文\n"));
  }
  // The end of its input ends it; what it wrote last is still there to read.
  EXPECT_EQ(c->finish(std::chrono::seconds(20)), 0);
  EXPECT_EQ(readAll(*c), "winprobe eof\n");
}

TEST_F(ChildTest, StdoutAndStderrShareOneStreamInWriteOrder) {
  auto c = startProbe();
  ASSERT_TRUE(c);
  mustWrite(*c, "a\nerr b\nc\nerr d\n");
  EXPECT_EQ(readLines(*c, 4), "winprobe echo a\nwinprobe b\nwinprobe echo c\nwinprobe d\n");
}

// More input than the pipe holds reaches the child whole.
TEST_F(ChildTest, LargeInputArrivesWhole) {
  auto c = startProbe({"stdin"});
  ASSERT_TRUE(c);
  mustWrite(*c, std::string(1 << 20, 'x'));
  EXPECT_EQ(c->finish(std::chrono::seconds(20)), 0);
  EXPECT_EQ(readAll(*c), "winprobe stdin 1048576\n");
}

class ChildExitTest : public ChildTest,
                      public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ChildExitTest, OutputEndsAndFinishGivesTheCode) {
  auto c = startProbe();
  ASSERT_TRUE(c);
  mustWrite(*c, cat("x\nexit ", static_cast<unsigned long>(GetParam().code), "\n"));
  EXPECT_EQ(readAll(*c), "winprobe echo x\n");
  // Ended stays ended.
  std::string more;
  auto again = c->read(guarded(), more);
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(*again);
  const std::optional<int> code = c->finish(std::chrono::seconds(20));
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(static_cast<uint32_t>(*code), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ChildExitTest,
    ::testing::Values(ExitCase{"zero", 0}, ExitCase{"small", 7},
                      ExitCase{"all_bits", 0xFFFFFFFFu}),
    [](const auto& info) { return std::string(info.param.name); });

// A read cut short by its context takes nothing away: the child keeps
// serving, and what it writes next (while no read() runs) is read whole.
TEST_F(ChildTest, ReadPastItsDeadlineLeavesTheChildServing) {
  auto c = startProbe();
  ASSERT_TRUE(c);
  const struct {
    const char* name;
    Context ctx;
  } cases[] = {
      {"already passed", Context::background().withDeadline(Clock::now() - std::chrono::seconds(1))},
      {"passes while waiting", Context::background().withTimeout(std::chrono::milliseconds(300))},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    std::string got;
    auto r = c->read(k.ctx, got);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().is(ErrorKind::kDeadlineExceeded)) << r.error().message();
    EXPECT_EQ(got, "");
    mustWrite(*c, cat(k.name, "\n"));
    ::Sleep(300);  // the reply lands while nobody reads
    EXPECT_EQ(readLines(*c, 1), cat("winprobe echo ", k.name, "\n"));
  }
}

TEST_F(ChildTest, CancellationWakesABlockedRead) {
  auto c = startProbe();
  ASSERT_TRUE(c);
  const Context ctx = guarded().withCancel();
  std::jthread canceller([ctx] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ctx.cancel();
  });
  std::string got;
  auto r = c->read(ctx, got);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is(ErrorKind::kCancelled)) << r.error().message();
  mustWrite(*c, "still there\n");
  EXPECT_EQ(readLines(*c, 1), "winprobe echo still there\n");
}

TEST_F(ChildTest, KillEndsTheChildAndWhatItStarted) {
  auto c = startProbe();
  ASSERT_TRUE(c);
  mustWrite(*c, "hold 30000\n");
  const DWORD helper = pidAfter(readLines(*c, 1), "helper");
  ASSERT_NE(helper, 0u);
  const DWORD self = pidOf(*c);
  ASSERT_NE(self, 0u);
  c->kill();
  EXPECT_FALSE(alive(self));
  EXPECT_TRUE(endedWithin(helper, 5000)) << "helper " << helper << " survived";
  // Everything holding the output is gone, so it ends.
  EXPECT_EQ(readAll(*c), "");
  c->kill();  // again: nothing left, nothing happens
  EXPECT_EQ(c->finish(std::chrono::seconds(1)), std::nullopt);
  stopProcess(helper);
}

TEST_F(ChildTest, FinishKillsAChildThatIgnoresTheEndOfInput) {
  auto c = startProbe();
  ASSERT_TRUE(c);
  mustWrite(*c, "deaf\n");
  EXPECT_EQ(readLines(*c, 1), "winprobe deaf\n");
  const DWORD self = pidOf(*c);
  ASSERT_NE(self, 0u);
  EXPECT_EQ(c->finish(std::chrono::milliseconds(500)), std::nullopt);
  EXPECT_FALSE(alive(self));
  // It saw the end of its input before it was killed.
  EXPECT_EQ(readAll(*c), "winprobe eof\n");
}

// A normal end leaves what the child started on purpose running; dropping
// the child without one takes it along.
TEST_F(ChildTest, WhatItStartedOutlivesOnlyANormalEnd) {
  const struct {
    const char* name;
    bool finish;
  } cases[] = {{"finished", true}, {"dropped", false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto c = startProbe();
    ASSERT_TRUE(c);
    mustWrite(*c, "spawn 30000\n");
    const DWORD started = pidAfter(readLines(*c, 1), "spawned");
    ASSERT_NE(started, 0u);
    if (k.finish) {
      EXPECT_EQ(c->finish(std::chrono::seconds(20)), 0);
    }
    c.reset();
    if (k.finish) {
      EXPECT_TRUE(alive(started));
    } else {
      EXPECT_TRUE(endedWithin(started, 5000)) << "started " << started << " survived";
    }
    stopProcess(started);
  }
}

TEST_F(ChildTest, WriteAfterTheEndFails) {
  const struct {
    const char* name;
    std::function<void(Child&)> end;
  } cases[] = {
      {"exited", [](Child& c) {
         mustWrite(c, "exit 3\n");
         readAll(c);
       }},
      {"killed", [](Child& c) { c.kill(); }},
      {"finished", [](Child& c) { EXPECT_EQ(c.finish(std::chrono::seconds(20)), 0); }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto c = startProbe();
    ASSERT_TRUE(c);
    k.end(*c);
    const Status s = c->write("hello\n");
    ASSERT_FALSE(s.has_value());
    EXPECT_NE(s.error().message().find("write to \"powershell\": "), std::string::npos)
        << s.error().message();
  }
}

// A child that stops reading holds a write only as long as it lives.
TEST_F(ChildTest, WriteToAChildThatDoesNotReadEndsWithIt) {
  auto c = startProbe({"sleep", "30000"});
  ASSERT_TRUE(c);
  EXPECT_EQ(readLines(*c, 1), "winprobe sleep\n");
  std::jthread killer([&c] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    c->kill();
  });
  const Status s = c->write(std::string(1 << 20, 'x'));
  ASSERT_FALSE(s.has_value());
  EXPECT_NE(s.error().message().find("has ended"), std::string::npos) << s.error().message();
}

TEST(ChildStartTest, MissingProgramFailsToStart) {
  auto r = Child::start("oxel-no-such-program", {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(),
            "start \"oxel-no-such-program\": executable file not found in %PATH%");
}

TEST(SubprocessWin32Test, MissingProgramFailsToStart) {
  auto r = run(Context::background(), "oxel-no-such-program", {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(),
            "start \"oxel-no-such-program\": executable file not found in %PATH%");
}

TEST(SubprocessWin32Test, EndedContextStartsNothing) {
  const Context ctx = Context::background().withCancel();
  ctx.cancel();
  auto r = run(ctx, "cmd", {"/c", "exit 0"});
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is(ErrorKind::kCancelled));
}

// The longest command line Windows takes reaches the child whole; one unit
// more is refused before anything starts, with a message that says why
// (Windows itself would fail cryptically, an emulator would cut it).
TEST_F(ProbeTest, CommandLineLimitIsCheckedBeforeStart) {
  // "<dir>\powershell.exe" args <x...>, the path between quotes.
  const size_t path = dir_.size() + std::wstring(L"\\powershell.exe").size();
  const size_t room = 32766 - (2 + path + std::string(" args ").size());
  const std::string fits(room, 'x');
  Outcome o = mustRun(guarded(), {"args", fits});
  EXPECT_EQ(o.output, cat("winprobe args\nwinprobe argv ", hex(fits),
                          "\nwinprobe clta ", hex(fits), "\n"));
  auto r = run(guarded(), "powershell", {"args", fits + "x"});
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message().find("command line of 32767 characters"),
            std::string::npos)
      << r.error().message();
}

}  // namespace
}  // namespace oxel::process
