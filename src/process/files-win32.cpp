// Files on Windows, through the wide-character calls so that every path
// is Unicode whatever the code page.
#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <filesystem>

#include "process/files.h"
#include "process/winargs.h"

#include "base/format.h"
#include "base/win32util.h"

namespace oxel::files {
namespace {

using win32::envVar;
using win32::Handle;
using win32::isDirectory;
using win32::isFile;
using win32::narrow;
using win32::sysError;
using win32::wide;

constexpr size_t kMaxIo = 1u << 30;

void trimSeparators(std::wstring& dir) {
  while (dir.size() > 3 && (dir.back() == L'\\' || dir.back() == L'/')) {
    dir.pop_back();
  }
}

std::wstring windowsDir() {
  wchar_t buf[MAX_PATH + 1];
  const UINT n = ::GetSystemWindowsDirectoryW(buf, MAX_PATH + 1);
  std::wstring dir(buf, n <= MAX_PATH ? n : 0);
  trimSeparators(dir);
  return dir;
}

// Where GetTempPathW ends up when TMP, TEMP and USERPROFILE are all gone.
bool isWindowsDir(const std::wstring& dir) {
  const std::wstring win = windowsDir();
  return !win.empty() &&
         ::CompareStringOrdinal(dir.c_str(), static_cast<int>(dir.size()),
                                win.c_str(), static_cast<int>(win.size()),
                                TRUE) == CSTR_EQUAL;
}

// The user's %LOCALAPPDATA%\Temp, found through the profile, not the
// environment; created when missing.
std::wstring localAppDataTemp() {
  wchar_t buf[MAX_PATH];
  if (::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE,
                         nullptr, SHGFP_TYPE_CURRENT, buf) != S_OK) {
    return {};
  }
  std::wstring dir = std::wstring(buf) + L"\\Temp";
  ::CreateDirectoryW(dir.c_str(), nullptr);
  return isDirectory(dir) ? dir : std::wstring();
}

}  // namespace

std::string tempDir() {
  wchar_t buf[MAX_PATH + 2];
  const DWORD n = ::GetTempPathW(MAX_PATH + 2, buf);
  std::wstring dir(buf, n <= MAX_PATH + 1 ? n : 0);
  trimSeparators(dir);
  if (dir.empty() || !isDirectory(dir) || isWindowsDir(dir)) {
    std::wstring local = localAppDataTemp();
    if (!local.empty()) return narrow(local);
  }
  return narrow(dir);
}

std::optional<std::string> systemFallback(std::string_view name,
                                          std::string_view relative) {
  for (const std::string& c : winargs::searchCandidates(
           name, envVar(L"PATH"), envVar(L"PATHEXT"))) {
    if (isFile(wide(c))) return std::nullopt;
  }
  wchar_t buf[MAX_PATH + 1];
  const UINT n = ::GetSystemDirectoryW(buf, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) return std::nullopt;
  const std::wstring path = std::wstring(buf, n) + L"\\" + wide(relative);
  if (!isFile(path)) return std::nullopt;
  return narrow(path);
}

Result<bool> createNewFile(const std::string& path, std::string_view content) {
  const std::wstring w = wide(path);
  // The user's temporary directory gives a new file an owner-only ACL.
  Handle file(::CreateFileW(w.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    const DWORD err = ::GetLastError();
    if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) return false;
    // A directory in the way reads as "access denied".
    if (::GetFileAttributesW(w.c_str()) != INVALID_FILE_ATTRIBUTES) {
      return false;
    }
    return fail(sysError(cat("create ", path), err));
  }
  while (!content.empty()) {
    DWORD put = 0;
    const DWORD n = static_cast<DWORD>(std::min(content.size(), kMaxIo));
    const BOOL ok = ::WriteFile(file.get(), content.data(), n, &put, nullptr);
    // A write that takes nothing would otherwise be retried forever.
    if (!ok || put == 0) {
      Error e = ok ? Error(cat("write ", path, ": nothing written"))
                   : sysError(cat("write ", path), ::GetLastError());
      file.reset();
      ::DeleteFileW(w.c_str());
      return fail(e);
    }
    content.remove_prefix(put);
  }
  return true;
}

Result<Held> holdForReading(const std::string& path) {
  HANDLE h = ::CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return fail(sysError(cat("open ", path), ::GetLastError()));
  }
  return Held(h, [](void* p) { ::CloseHandle(p); });
}

namespace {

// The open folder as a hold: the handle goes when the process ends,
// however it ends.
Held holdOf(HANDLE dir) {
  return Held(dir, [](void* h) { ::CloseHandle(h); });
}

// Opens the folder itself (not a link in its place). Without delete
// sharing: while the handle is open nobody can open the folder to delete
// it, which is what takeAbandonedDir() tries.
HANDLE openDir(const std::wstring& path, DWORD access, DWORD share) {
  return ::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                       nullptr);
}

// Whether the process `pid` may still run: only a number that names no
// process at all tells it has ended.
bool mayRun(int64_t pid) {
  if (pid <= 0 || pid > 0xFFFFFFFFLL) return false;
  HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                           static_cast<DWORD>(pid));
  if (h == nullptr) return ::GetLastError() != ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  const BOOL ok = ::GetExitCodeProcess(h, &code);
  ::CloseHandle(h);
  return !ok || code == STILL_ACTIVE;
}

}  // namespace

int64_t processId() { return ::GetCurrentProcessId(); }

Result<std::optional<Held>> createHeldDir(const std::string& path) {
  const std::wstring w = wide(path);
  // The per-user temporary folder's ACL passes to the new folder.
  if (!::CreateDirectoryW(w.c_str(), nullptr)) {
    const DWORD err = ::GetLastError();
    if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) return std::nullopt;
    return fail(sysError(cat("create ", path), err));
  }
  HANDLE dir = openDir(w, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE);
  // Gone, or held by a sweep of another process that took it first.
  if (dir == INVALID_HANDLE_VALUE) return std::nullopt;
  return holdOf(dir);
}

std::optional<Held> takeAbandonedDir(const std::string& path, int64_t pid) {
  // Two tests, both needed to remove: the process is gone (a number can be
  // reused, which keeps a folder too long, never removes a live one), and
  // nobody holds the folder open (its owner's handle went with it).
  if (mayRun(pid)) return std::nullopt;
  const std::wstring w = wide(path);
  const DWORD attrs = ::GetFileAttributesW(w.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_DIRECTORY) ||
      (attrs & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return std::nullopt;
  }
  HANDLE dir = openDir(w, DELETE | FILE_LIST_DIRECTORY, 0);
  if (dir == INVALID_HANDLE_VALUE) return std::nullopt;
  return holdOf(dir);
}

Status removeTree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::path(wide(path)), ec);
  if (ec) return fail(cat("remove ", path, ": ", ec.message()));
  return {};
}

Result<std::string> readFile(const std::string& path) {
  Handle file(::CreateFileW(wide(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE |
                                FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr));
  if (!file.valid()) return fail(sysError(cat("open ", path), ::GetLastError()));
  std::string data;
  char buf[65536];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), buf, sizeof buf, &got, nullptr)) {
      return fail(sysError(cat("read ", path), ::GetLastError()));
    }
    if (got == 0) break;
    data.append(buf, got);
  }
  return data;
}

Status removeFile(const std::string& path) {
  if (!::DeleteFileW(wide(path).c_str())) {
    return fail(sysError(cat("remove ", path), ::GetLastError()));
  }
  return {};
}

}  // namespace oxel::files
