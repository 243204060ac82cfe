#include "base/win32util.h"

#include <algorithm>
#include <climits>

#include "base/format.h"

namespace oxel::win32 {

// Both conversions take texts well under 2 GiB (paths, arguments, messages);
// longer ones are cut there rather than overflow the API's int lengths.
std::wstring wide(std::string_view utf8) {
  const int n = static_cast<int>(std::min<size_t>(utf8.size(), INT_MAX));
  if (n == 0) return {};
  const int len = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), n, nullptr, 0);
  std::wstring out(static_cast<size_t>(len), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), n, out.data(), len);
  return out;
}

std::string envVar(const wchar_t* name) {
  const DWORD n = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return {};
  std::wstring v(n, L'\0');
  const DWORD got = ::GetEnvironmentVariableW(name, v.data(), n);
  v.resize(std::min<DWORD>(got, n));
  return narrow(v);
}

bool isFile(const std::wstring& path) {
  const DWORD a = ::GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool isDirectory(const std::wstring& path) {
  const DWORD a = ::GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string narrow(std::wstring_view utf16) {
  const int n = static_cast<int>(std::min<size_t>(utf16.size(), INT_MAX));
  if (n == 0) return {};
  const int len = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), n, nullptr,
                                        0, nullptr, nullptr);
  std::string out(static_cast<size_t>(len), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), n, out.data(), len, nullptr,
                        nullptr);
  return out;
}

std::string errorText(DWORD code) {
  wchar_t* buf = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text;
  if (n != 0 && buf != nullptr) text = narrow(std::wstring_view(buf, n));
  if (buf != nullptr) ::LocalFree(buf);
  text = std::string(trimSpace(text));
  if (text.empty()) text = cat("error ", static_cast<unsigned long>(code));
  return text;
}

Error sysError(std::string_view what, DWORD code) {
  return Error(cat(what, ": ", errorText(code)));
}

}  // namespace oxel::win32
