// The start-up preparation on Windows, for hosts that pass a reduced
// environment.
#include <windows.h>
#include <aclapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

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

// A secret file: read when only its user (and the system's own accounts)
// may read it, refused when anyone else is allowed to.
class PrivateFileTest : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t dir[MAX_PATH + 1];
    ASSERT_GT(::GetTempPathW(MAX_PATH + 1, dir), 0u);
    path_ = std::wstring(dir) + L"oxel-private-" + std::to_wstring(::GetCurrentProcessId());
    HANDLE h = ::CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    ASSERT_TRUE(::WriteFile(h, "s3cret\n", 7, &put, nullptr));
    ::CloseHandle(h);
  }
  void TearDown() override { ::DeleteFileW(path_.c_str()); }

  // Gives the file an access list of its own (no inherited entries):
  // full access for the user, and read access for each SID given.
  void allow(std::initializer_list<WELL_KNOWN_SID_TYPE> readers) {
    HANDLE token = nullptr;
    ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::string user(size, '\0');
    ASSERT_TRUE(::GetTokenInformation(token, TokenUser, user.data(), size, &size));
    ::CloseHandle(token);
    std::vector<std::string> sids;
    std::vector<EXPLICIT_ACCESSW> entries;
    auto add = [&](PSID sid, DWORD rights) {
      EXPLICIT_ACCESSW e{};
      e.grfAccessPermissions = rights;
      e.grfAccessMode = SET_ACCESS;
      e.grfInheritance = NO_INHERITANCE;
      e.Trustee.TrusteeForm = TRUSTEE_IS_SID;
      e.Trustee.ptstrName = static_cast<LPWSTR>(sid);
      entries.push_back(e);
    };
    add(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, GENERIC_ALL);
    for (WELL_KNOWN_SID_TYPE type : readers) {
      DWORD n = SECURITY_MAX_SID_SIZE;
      std::string sid(n, '\0');
      ASSERT_TRUE(::CreateWellKnownSid(type, nullptr, sid.data(), &n));
      sids.push_back(std::move(sid));
    }
    for (std::string& sid : sids) add(sid.data(), GENERIC_READ);
    PACL acl = nullptr;
    ASSERT_EQ(::SetEntriesInAclW(static_cast<ULONG>(entries.size()), entries.data(), nullptr,
                                 &acl),
              ERROR_SUCCESS);
    const DWORD err = ::SetNamedSecurityInfoW(
        path_.data(), SE_FILE_OBJECT,
        DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr, acl,
        nullptr);
    ::LocalFree(acl);
    ASSERT_EQ(err, ERROR_SUCCESS);
    // Wine accepts an access list but may not keep it (it stores lists in
    // extended attributes that not every file system has): then there is
    // nothing to test here.
    PACL kept = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_EQ(::GetNamedSecurityInfoW(path_.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                      nullptr, nullptr, &kept, nullptr, &sd),
              ERROR_SUCCESS);
    bool same = kept != nullptr && kept->AceCount == entries.size();
    for (DWORD i = 0; same && i < kept->AceCount; ++i) {
      void* ace = nullptr;
      same = ::GetAce(kept, i, &ace) &&
             std::any_of(entries.begin(), entries.end(), [&](const EXPLICIT_ACCESSW& e) {
               return ::EqualSid(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart,
                                 static_cast<PSID>(e.Trustee.ptstrName));
             });
    }
    ::LocalFree(sd);
    if (!same) GTEST_SKIP() << "the file system does not keep access lists";
  }

  std::wstring path_;
};

TEST_F(PrivateFileTest, ReadsWhatOnlyTheUserMayRead) {
  allow({WinLocalSystemSid, WinBuiltinAdministratorsSid});
  if (IsSkipped()) return;
  auto got = readPrivateFile(win32::narrow(path_), 100);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, "s3cret\n");
}

TEST_F(PrivateFileTest, RefusesWhatOthersMayRead) {
  for (WELL_KNOWN_SID_TYPE other : {WinWorldSid, WinBuiltinUsersSid, WinAuthenticatedUserSid}) {
    allow({other});
    if (IsSkipped()) return;
    auto got = readPrivateFile(win32::narrow(path_), 100);
    EXPECT_FALSE(got) << "read with SID type " << other;
  }
}

TEST(LogFileTest, MadeAndAppendedToAndNeverAFolder) {
  wchar_t dir[MAX_PATH + 1];
  ASSERT_GT(::GetTempPathW(MAX_PATH + 1, dir), 0u);
  const std::wstring path =
      std::wstring(dir) + L"oxel-audit-" + std::to_wstring(::GetCurrentProcessId()) + L".log";
  for (const char* line : {"one\n", "two\n"}) {
    auto log = openLog(win32::narrow(path));
    ASSERT_TRUE(log) << log.error().message();
    EXPECT_TRUE((*log)->write(line));
  }
  auto text = readPrivateFile(win32::narrow(path), 100);
  ::DeleteFileW(path.c_str());
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text, "one\ntwo\n");
  EXPECT_FALSE(openLog(win32::narrow(std::wstring(dir))));
}

}  // namespace
}  // namespace oxel::sysio
