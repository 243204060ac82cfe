// The runner on Windows in a reduced environment: a host that passes an
// allow-listed environment may leave PATH out.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "windows/runner.h"

namespace oxel::computer {
namespace {

// Without PATH the system's own Windows PowerShell runs the scripts (Wine
// ships one there too); before, every action failed as "not found".
TEST(RunnerWin32Test, FindsTheSystemInterpreterWithoutPath) {
  std::wstring path(32767, L'\0');
  path.resize(::GetEnvironmentVariableW(L"PATH", path.data(), 32767));
  ASSERT_TRUE(::SetEnvironmentVariableW(L"PATH", nullptr));
  auto r = runWithLimit(Context::background(), std::chrono::seconds(20), "powershell",
                        {"-NoProfile", "-NonInteractive", "-Command", "exit 0"});
  ::SetEnvironmentVariableW(L"PATH", path.c_str());
  EXPECT_TRUE(r.has_value()) << r.error().message();
}

}  // namespace
}  // namespace oxel::computer
