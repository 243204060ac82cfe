// The standard streams and the random source on Windows. The streams are
// read and written through their handles as raw bytes: no code-page or
// line-end translation, and no end of input at a ^Z byte; only a console
// is read and written as UTF-16 text.
// windows.h first: bcrypt.h relies on its types.
#include <windows.h>

#include <bcrypt.h>
#include <aclapi.h>

#include <algorithm>
#include <cstring>

#include "base/format.h"
#include "base/sysio.h"
#include "base/win32util.h"

namespace oxel::sysio {

namespace {

// Largest single ReadFile/WriteFile request (their counts are DWORDs).
constexpr size_t kMaxIo = 1u << 30;

bool usable(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

bool writeAll(HANDLE h, std::string_view bytes) {
  if (!usable(h)) return false;
  while (!bytes.empty()) {
    DWORD put = 0;
    const DWORD n = static_cast<DWORD>(std::min(bytes.size(), kMaxIo));
    // A write that takes nothing would otherwise be retried forever.
    if (!::WriteFile(h, bytes.data(), n, &put, nullptr) || put == 0) return false;
    bytes.remove_prefix(put);
  }
  return true;
}

bool isConsole(HANDLE h) {
  DWORD mode = 0;
  return usable(h) && ::GetConsoleMode(h, &mode);
}

// A console shows UTF-16 correctly whatever its code page is.
bool writeConsole(HANDLE h, std::string_view bytes) {
  const std::wstring w = win32::wide(bytes);
  for (size_t at = 0; at < w.size();) {
    DWORD put = 0;
    const DWORD n = static_cast<DWORD>(std::min<size_t>(w.size() - at, 16384));
    if (!::WriteConsoleW(h, w.data() + at, n, &put, nullptr) || put == 0) {
      return false;
    }
    at += put;
  }
  return true;
}

// Text to a standard stream: a console as UTF-16, anything else as bytes.
bool writeText(HANDLE h, std::string_view bytes) {
  return isConsole(h) ? writeConsole(h, bytes) : writeAll(h, bytes);
}

// A console, where a person runs the server by hand, is read and written
// as UTF-16: its code page could not carry every character.
class HandleSource : public ByteSource {
 public:
  Result<size_t> read(char* buf, size_t n) override {
    HANDLE h = ::GetStdHandle(STD_INPUT_HANDLE);
    if (!usable(h)) return size_t{0};  // no standard input: nothing to serve
    if (pending_.empty() && isConsole(h)) {
      auto text = readConsole(h);
      if (!text) return fail(text.error());
      pending_ = std::move(*text);
      if (pending_.empty()) return size_t{0};
    }
    if (!pending_.empty()) {
      const size_t k = std::min(n, pending_.size());
      pending_.copy(buf, k);
      pending_.erase(0, k);
      return k;
    }
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min(n, kMaxIo));
    if (::ReadFile(h, buf, want, &got, nullptr)) return size_t{got};
    const DWORD err = ::GetLastError();
    // A pipe whose writer went away, or the end of a file.
    if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF) return size_t{0};
    return fail(win32::sysError("read stdin", err));
  }

 private:
  // One console read as UTF-8; empty at the end of input (Ctrl+Z at the
  // start of a line). A high surrogate at the end waits for its partner.
  Result<std::string> readConsole(HANDLE h) {
    wchar_t wbuf[4096];
    DWORD got = 0;
    if (!::ReadConsoleW(h, wbuf, 4096, &got, nullptr)) {
      return fail(win32::sysError("read console", ::GetLastError()));
    }
    std::wstring w = surrogate_ + std::wstring(wbuf, got);
    surrogate_.clear();
    if (w.empty() || w.front() == L'\x1A') return std::string();
    if (w.back() >= 0xD800 && w.back() <= 0xDBFF) {
      surrogate_ = w.back();
      w.pop_back();
    }
    return win32::narrow(w);
  }

  std::string pending_;
  std::wstring surrogate_;
};

class HandleSink : public ByteSink {
 public:
  bool write(std::string_view bytes) override {
    return writeText(::GetStdHandle(STD_OUTPUT_HANDLE), bytes);
  }
};

}  // namespace

std::unique_ptr<ByteSource> stdinSource() {
  return std::make_unique<HandleSource>();
}

std::unique_ptr<ByteSink> stdoutSink() {
  return std::make_unique<HandleSink>();
}

Result<std::string> randomBytes(size_t n) {
  std::string out(n, '\0');
  for (size_t have = 0; have < n;) {
    const ULONG chunk = static_cast<ULONG>(std::min(n - have, kMaxIo));
    const NTSTATUS st = ::BCryptGenRandom(
        nullptr, reinterpret_cast<PUCHAR>(out.data() + have), chunk,
        BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (st < 0) {
      return fail(cat("BCryptGenRandom: status ",
                      static_cast<unsigned long>(st)));
    }
    have += chunk;
  }
  return out;
}

void init() {
  // The C runtime's FILE streams are left alone: every stream is used
  // through its handle, and setting the mode of one that a GUI host left
  // without a handle ends the process in the runtime's invalid-parameter
  // handler. Winsock needs no start-up here: Asio starts it before its
  // first socket, and it needs SystemRoot, which a host that passes an
  // allow-listed environment may leave out (the interpreters need it too).
  if (::GetEnvironmentVariableW(L"SystemRoot", nullptr, 0) == 0) {
    wchar_t dir[MAX_PATH + 1];
    const UINT n = ::GetSystemWindowsDirectoryW(dir, MAX_PATH + 1);
    if (n > 0 && n <= MAX_PATH) ::SetEnvironmentVariableW(L"SystemRoot", dir);
  }
}

namespace {

// The SID of the user this process runs as.
Result<std::string> userSid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return fail(win32::sysError("OpenProcessToken", ::GetLastError()));
  }
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::string buf(size, '\0');
  const bool ok = size > 0 && ::GetTokenInformation(token, TokenUser, buf.data(), size, &size);
  const DWORD err = ::GetLastError();
  ::CloseHandle(token);
  if (!ok) return fail(win32::sysError("GetTokenInformation", err));
  PSID sid = reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid;
  return std::string(static_cast<const char*>(sid), ::GetLengthSid(sid));
}

// Whether someone other than the user, SYSTEM and the administrators may
// read the file: an ACL that lets anyone else read, or no ACL at all.
Result<bool> othersMayRead(HANDLE file) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  const DWORD err = ::GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                      nullptr, nullptr, &dacl, nullptr, &sd);
  if (err != ERROR_SUCCESS) return fail(win32::sysError("GetSecurityInfo", err));
  auto user = userSid();
  if (!user) {
    ::LocalFree(sd);
    return fail(user.error());
  }
  bool others = dacl == nullptr;
  constexpr ACCESS_MASK kRead = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL;
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount && !others; ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, i, &ace)) continue;
    auto* header = static_cast<ACE_HEADER*>(ace);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if ((allowed->Mask & kRead) == 0) continue;
    PSID sid = &allowed->SidStart;
    const bool trusted =
        (::GetLengthSid(sid) == user->size() && std::memcmp(sid, user->data(), user->size()) == 0) ||
        ::IsWellKnownSid(sid, WinLocalSystemSid) ||
        ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
    others = !trusted;
  }
  ::LocalFree(sd);
  return others;
}

// Appends each record with one write: the handle has append access only,
// so every write lands whole at the end of the file.
class LogFile final : public ByteSink {
 public:
  explicit LogFile(HANDLE h) : h_(h) {}
  ~LogFile() override { ::CloseHandle(h_); }
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  bool write(std::string_view bytes) override { return writeAll(h_, bytes); }

 private:
  HANDLE h_;
};

// A new file's access list: the user alone, nothing inherited.
struct OwnerOnly {
  std::string acl;
  SECURITY_DESCRIPTOR sd{};
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, FALSE};
};

Status ownerOnly(OwnerOnly& o) {
  auto user = userSid();
  if (!user) return fail(user.error());
  PSID sid = user->data();
  o.acl.assign(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(sid), '\0');
  auto* acl = reinterpret_cast<PACL>(o.acl.data());
  if (!::InitializeAcl(acl, static_cast<DWORD>(o.acl.size()), ACL_REVISION) ||
      !::AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) ||
      !::InitializeSecurityDescriptor(&o.sd, SECURITY_DESCRIPTOR_REVISION) ||
      !::SetSecurityDescriptorDacl(&o.sd, TRUE, acl, FALSE) ||
      !::SetSecurityDescriptorControl(&o.sd, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    return fail(win32::sysError("owner-only access list", ::GetLastError()));
  }
  o.sa.lpSecurityDescriptor = &o.sd;
  return {};
}

}  // namespace

Result<std::unique_ptr<ByteSink>> openLog(const std::string& path) {
  OwnerOnly owner;
  if (auto st = ownerOnly(owner); !st) return fail(st.error());
  // A reparse point (a symbolic link, a junction) is opened itself, not
  // followed, and then refused.
  HANDLE h = ::CreateFileW(win32::wide(path).c_str(), FILE_APPEND_DATA | READ_CONTROL |
                           FILE_READ_ATTRIBUTES, FILE_SHARE_READ, &owner.sa, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (!usable(h)) return fail(win32::sysError(cat("open ", path), ::GetLastError()));
  const bool existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
  auto log = std::make_unique<LogFile>(h);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) {
    return fail(win32::sysError(cat("stat ", path), ::GetLastError()));
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return fail(cat(path, " 是链接（重分析点），不经链接写日志"));
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return fail(cat(path, " 不是普通文件"));
  if (info.nNumberOfLinks > 1) return fail(cat(path, " 另有名称（硬链接），不写入"));
  // A new file has the list it was made with (which Wine may not keep).
  if (existed) {
    auto others = othersMayRead(h);
    if (!others) return fail(others.error());
    if (*others) return fail(cat(path, " 可被其他用户读取，请只允许当前用户访问"));
  }
  return std::unique_ptr<ByteSink>(std::move(log));
}

Result<std::string> readPrivateFile(const std::string& path, size_t maxBytes) {
  HANDLE h = ::CreateFileW(win32::wide(path).c_str(), GENERIC_READ | READ_CONTROL,
                           FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
  if (!usable(h)) return fail(win32::sysError(cat("open ", path), ::GetLastError()));
  struct Closer {
    HANDLE h;
    ~Closer() { ::CloseHandle(h); }
  } closer{h};
  auto others = othersMayRead(h);
  if (!others) return fail(others.error());
  if (*others) return fail(cat(path, " 可被其他用户读取，请只允许当前用户访问"));
  std::string out;
  char buf[4096];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(h, buf, sizeof buf, &got, nullptr)) {
      return fail(win32::sysError(cat("read ", path), ::GetLastError()));
    }
    if (got == 0) return out;
    if (out.size() + got > maxBytes) return fail(cat(path, " 超过 ", maxBytes, " 字节"));
    out.append(buf, got);
  }
}

void writeStderr(std::string_view text) {
  writeText(::GetStdHandle(STD_ERROR_HANDLE), text);
}

// Sockets are handles, bounded by memory rather than by a number.
size_t descriptorLimit() { return 0; }

}  // namespace oxel::sysio
