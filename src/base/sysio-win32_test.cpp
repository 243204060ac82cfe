// The start-up preparation on Windows, for hosts that pass a reduced
// environment.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/sysio.h"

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

}  // namespace
}  // namespace oxel::sysio
