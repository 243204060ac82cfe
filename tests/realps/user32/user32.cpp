// A stand-in user32 for the real-PowerShell stage: the functions the
// scripts declare with DllImport("user32.dll"), with the C signatures of
// Windows (BOOL is a 32-bit int, handles are pointers), acting on the world
// file and appending to the log (tests/realps/README.md).
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <boost/json/src.hpp>  // header-only: this library links nothing else

#include "worldlog.h"

namespace json = boost::json;

namespace {

std::string envPath(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::optional<json::value> loadWorld() {
  std::ifstream f(envPath("OXEL_WORLD"), std::ios::binary);
  if (!f) return std::nullopt;
  std::stringstream ss;
  ss << f.rdbuf();
  boost::system::error_code ec;
  json::value v = json::parse(ss.str(), ec);
  if (ec || !v.is_object()) return std::nullopt;
  return v;
}

void saveWorld(const json::value& w) {
  std::ofstream(envPath("OXEL_WORLD"), std::ios::binary | std::ios::trunc)
      << json::serialize(w);
}

// One whole line per write, so lines of several writers never interleave.
void log(const std::vector<std::string>& fields) {
  const std::string path = envPath("OXEL_WORLD_LOG");
  if (path.empty()) return;
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string line = oxel::realps::logLine(fields);
  (void)!::write(fd, line.data(), line.size());
  ::close(fd);
}

int64_t intOf(const json::value* v, int64_t dflt = 0) {
  if (!v) return dflt;
  if (v->is_int64()) return v->as_int64();
  if (v->is_uint64()) return static_cast<int64_t>(v->as_uint64());
  if (v->is_double()) return static_cast<int64_t>(v->as_double());
  return dflt;
}

const json::object* windowOf(const json::value& w, uintptr_t hwnd) {
  const json::value* wins = w.as_object().if_contains("windows");
  if (!wins || !wins->is_array()) return nullptr;
  for (const json::value& win : wins->as_array()) {
    if (win.is_object() &&
        static_cast<uintptr_t>(intOf(win.as_object().if_contains("hwnd"))) == hwnd) {
      return &win.as_object();
    }
  }
  return nullptr;
}

bool fault(const json::value& w, const char* name) {
  const json::value* f = w.as_object().if_contains("faults");
  if (!f || !f->is_object()) return false;
  const json::value* v = f->as_object().if_contains(name);
  return v && v->is_bool() && v->as_bool();
}

// The INPUT record of SendInput as Windows lays it out on x64: a 32-bit
// type, then a union whose largest member (MOUSEINPUT) makes it 40 bytes.
struct KeybdInput {
  uint16_t wVk, wScan;
  uint32_t dwFlags, time;
  uintptr_t dwExtraInfo;
};
struct Input {
  uint32_t type;
  union {
    struct {
      int32_t dx, dy;
      uint32_t mouseData, dwFlags, time;
      uintptr_t dwExtraInfo;
    } mi;
    KeybdInput ki;
  };
};
static_assert(sizeof(Input) == 40);

constexpr uint32_t kInputKeyboard = 1;
constexpr uint32_t kKeyUp = 0x0002;
constexpr uint32_t kUnicode = 0x0004;

}  // namespace

extern "C" {

struct Rect32 {
  int32_t left, top, right, bottom;
};

int SetCursorPos(int x, int y) {
  auto w = loadWorld();
  if (w) {
    w->as_object()["cursor"] = json::array{x, y};
    saveWorld(*w);
  }
  log({"user32", "SetCursorPos", std::to_string(x), std::to_string(y)});
  return 1;
}

void mouse_event(uint32_t flags, uint32_t, uint32_t, int32_t data, uintptr_t) {
  int64_t x = 0, y = 0;
  if (auto w = loadWorld()) {
    if (const json::value* c = w->as_object().if_contains("cursor");
        c && c->is_array() && c->as_array().size() == 2) {
      x = intOf(&c->as_array()[0]);
      y = intOf(&c->as_array()[1]);
    }
  }
  log({"user32", "mouse_event", std::to_string(flags), std::to_string(data),
       std::to_string(x), std::to_string(y)});
}

int SetProcessDpiAwarenessContext(void* context) {
  log({"user32", "dpi", "context", std::to_string(reinterpret_cast<intptr_t>(context))});
  auto w = loadWorld();
  return w && fault(*w, "dpiContext") ? 0 : 1;
}

int SetProcessDPIAware() {
  log({"user32", "dpi", "aware"});
  return 1;
}

void* GetForegroundWindow() {
  auto w = loadWorld();
  if (!w) return nullptr;
  return reinterpret_cast<void*>(
      static_cast<uintptr_t>(intOf(w->as_object().if_contains("foreground"))));
}

uint32_t GetWindowThreadProcessId(void* hwnd, uint32_t* pid) {
  auto w = loadWorld();
  const json::object* win = w ? windowOf(*w, reinterpret_cast<uintptr_t>(hwnd)) : nullptr;
  if (!win) {
    if (pid) *pid = 0;
    return 0;
  }
  const auto p = static_cast<uint32_t>(intOf(win->if_contains("pid")));
  if (pid) *pid = p;
  return p + 1;  // a thread id of the window's process; never 0
}

int GetWindowRect(void* hwnd, Rect32* r) {
  auto w = loadWorld();
  const json::object* win = w ? windowOf(*w, reinterpret_cast<uintptr_t>(hwnd)) : nullptr;
  const json::value* rect = win ? win->if_contains("rect") : nullptr;
  if (!rect || !rect->is_array() || rect->as_array().size() != 4 || !r) return 0;
  const json::array& a = rect->as_array();
  r->left = static_cast<int32_t>(intOf(&a[0]));
  r->top = static_cast<int32_t>(intOf(&a[1]));
  r->right = static_cast<int32_t>(intOf(&a[0]) + intOf(&a[2]));
  r->bottom = static_cast<int32_t>(intOf(&a[1]) + intOf(&a[3]));
  return 1;
}

// Logs each keyboard input; a batch of the wrong record size is refused as
// Windows refuses it (0 inputs sent).
uint32_t SendInput(uint32_t count, const Input* inputs, int32_t size) {
  if (size != static_cast<int32_t>(sizeof(Input)) || !inputs) {
    log({"user32", "SendInput", "refused", std::to_string(size)});
    return 0;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const Input& in = inputs[i];
    if (in.type != kInputKeyboard) continue;
    const bool up = in.ki.dwFlags & kKeyUp;
    if (in.ki.dwFlags & kUnicode) {
      log({"user32", "SendInput", "unicode", std::to_string(in.ki.wScan), up ? "up" : "down"});
    } else {
      log({"user32", "SendInput", "vk", std::to_string(in.ki.wVk), up ? "up" : "down"});
    }
  }
  return count;
}

}  // extern "C"
