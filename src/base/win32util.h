// Small pieces every Windows-only file needs: UTF-8 <-> UTF-16 text, the
// system's wording of an error code, and handles closed on scope exit.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace oxel::win32 {

/// UTF-8 to UTF-16; an invalid sequence becomes U+FFFD.
std::wstring wide(std::string_view utf8);

/// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string narrow(std::wstring_view utf16);

/// An environment variable as UTF-8; empty when it is not set.
std::string envVar(const wchar_t* name);

/// Whether the path names an existing file (not a directory).
bool isFile(const std::wstring& path);

/// Whether the path names an existing directory.
bool isDirectory(const std::wstring& path);

/// The system's text for an error code ("Access is denied."), or
/// "error <code>" when it has none.
std::string errorText(DWORD code);

/// An error "<what>: <system text>" for the code.
Error sysError(std::string_view what, DWORD code);

/// A kernel handle closed on scope exit; null and INVALID_HANDLE_VALUE both
/// mean none.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(Handle&& o) noexcept : h_(o.release()) {}
  Handle& operator=(Handle&& o) noexcept {
    reset(o.release());
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }

  /// The handle, still owned.
  HANDLE get() const { return h_; }
  /// Whether a handle is held.
  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  /// Gives up ownership.
  HANDLE release() { return std::exchange(h_, nullptr); }
  /// Closes the held handle and takes h.
  void reset(HANDLE h = nullptr) {
    if (valid()) ::CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = nullptr;
};

}  // namespace oxel::win32
