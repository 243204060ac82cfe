// Files on Windows, through the wide-character calls so that every path
// is Unicode whatever the code page.
#include <windows.h>

#include <algorithm>

#include "process/files.h"

#include "base/format.h"
#include "base/win32util.h"

namespace oxel::files {
namespace {

using win32::Handle;
using win32::narrow;
using win32::sysError;
using win32::wide;

constexpr size_t kMaxIo = 1u << 30;

}  // namespace

std::string tempDir() {
  wchar_t buf[MAX_PATH + 2];
  const DWORD n = ::GetTempPathW(MAX_PATH + 2, buf);
  std::wstring dir(buf, n <= MAX_PATH + 1 ? n : 0);
  while (dir.size() > 3 && (dir.back() == L'\\' || dir.back() == L'/')) {
    dir.pop_back();
  }
  return narrow(dir);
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
    if (!::WriteFile(file.get(), content.data(), n, &put, nullptr)) {
      Error e = sysError(cat("write ", path), ::GetLastError());
      file.reset();
      ::DeleteFileW(w.c_str());
      return fail(e);
    }
    content.remove_prefix(put);
  }
  return true;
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
