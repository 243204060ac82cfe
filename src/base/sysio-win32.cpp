// The standard streams and the random source on Windows. The streams are
// read and written through their handles as raw bytes: no code-page or
// line-end translation, and no end of input at a ^Z byte.
// windows.h first: bcrypt.h relies on its types.
#include <windows.h>

#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>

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
    if (!::WriteFile(h, bytes.data(), n, &put, nullptr)) return false;
    bytes.remove_prefix(put);
  }
  return true;
}

class HandleSource : public ByteSource {
 public:
  Result<size_t> read(char* buf, size_t n) override {
    HANDLE h = ::GetStdHandle(STD_INPUT_HANDLE);
    if (!usable(h)) return size_t{0};  // no standard input: nothing to serve
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min(n, kMaxIo));
    if (::ReadFile(h, buf, want, &got, nullptr)) return size_t{got};
    const DWORD err = ::GetLastError();
    // A pipe whose writer went away, or the end of a file.
    if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF) return size_t{0};
    return fail(win32::sysError("read stdin", err));
  }
};

class HandleSink : public ByteSink {
 public:
  bool write(std::string_view bytes) override {
    return writeAll(::GetStdHandle(STD_OUTPUT_HANDLE), bytes);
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
  // Anything that still goes through the C runtime's streams must not
  // translate line ends or stop at ^Z either. Winsock needs no start-up
  // here: Asio starts it before its first socket.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

void writeStderr(std::string_view text) {
  HANDLE h = ::GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (usable(h) && ::GetConsoleMode(h, &mode)) {
    // A console shows UTF-16 correctly whatever its code page is.
    const std::wstring w = win32::wide(text);
    DWORD put = 0;
    ::WriteConsoleW(h, w.data(), static_cast<DWORD>(w.size()), &put, nullptr);
    return;
  }
  writeAll(h, text);
}

// Sockets are handles, bounded by memory rather than by a number.
size_t descriptorLimit() { return 0; }

}  // namespace oxel::sysio
