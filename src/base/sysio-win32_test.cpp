// The start-up preparation on Windows, for hosts that pass a reduced
// environment.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "base/sysio.h"
#include "base/win32util.h"

namespace oxel::sysio {
namespace {

std::wstring env(const wchar_t* name) {
  wchar_t buf[MAX_PATH + 1];
  const DWORD n = ::GetEnvironmentVariableW(name, buf, MAX_PATH + 1);
  return n > 0 && n <= MAX_PATH ? std::wstring(buf, n) : std::wstring();
}

// Winsock and the interpreters need SystemRoot: init() puts it back.
TEST(SysioInitTest, RestoresAMissingSystemRoot) {
  const std::wstring before = env(L"SystemRoot");
  ASSERT_TRUE(::SetEnvironmentVariableW(L"SystemRoot", nullptr));
  init();
  const std::wstring after = env(L"SystemRoot");
  wchar_t win[MAX_PATH + 1];
  const UINT n = ::GetSystemWindowsDirectoryW(win, MAX_PATH + 1);
  EXPECT_EQ(after, std::wstring(win, n));
  ::SetEnvironmentVariableW(L"SystemRoot", before.empty() ? nullptr : before.c_str());
}

// A non-blocking pipe that is full takes nothing and still reports
// success: that is an error, not a reason to try again forever. (A
// watchdog closes the reading end after a while, which would end a
// spinning write too, and says so.)
TEST(SysioSinkTest, AWriteThatTakesNothingIsAnError) {
  const std::wstring name = L"\\\\.\\pipe\\oxel-sysio-test-" +
                            std::to_wstring(::GetCurrentProcessId());
  win32::Handle reader(::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND,
                                          PIPE_TYPE_BYTE | PIPE_NOWAIT, 1, 0,
                                          4096, 0, nullptr));
  ASSERT_TRUE(reader.valid()) << ::GetLastError();
  win32::Handle writer(::CreateFileW(name.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                                     0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(writer.valid()) << ::GetLastError();
  DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
  ASSERT_TRUE(::SetNamedPipeHandleState(writer.get(), &mode, nullptr, nullptr));
  const HANDLE before = ::GetStdHandle(STD_OUTPUT_HANDLE);
  ::SetStdHandle(STD_OUTPUT_HANDLE, writer.get());
  std::atomic<bool> done{false}, fired{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 50 && !done; ++i) ::Sleep(100);
    if (!done) {
      fired = true;
      reader.reset();
    }
  });
  const bool ok = stdoutSink()->write(std::string(1 << 20, 'x'));
  done = true;
  watchdog.join();
  ::SetStdHandle(STD_OUTPUT_HANDLE, before);
  EXPECT_FALSE(ok);
  EXPECT_FALSE(fired) << "the write kept trying until the reader went away";
}

}  // namespace
}  // namespace oxel::sysio
