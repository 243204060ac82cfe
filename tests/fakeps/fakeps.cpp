// A fake "powershell" for the back end's tests. It accepts exactly the two
// command forms the back end uses, recognises each script it generates,
// simulates the desktop of the state file named by OXEL_FAKEPS_STATE,
// prints what the real scripts print and appends every action to the log
// named by OXEL_FAKEPS_LOG. Scripts that do not open with the UTF-8 output
// setting and the stop-on-error line, or lack the DPI switch where
// coordinates are involved, are refused, and so are free-text arguments
// without their "=" guard.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>
#else
#include <unistd.h>
#endif

#include "fakestate.h"
#include "png.h"
#include "windows/hostframe.h"
#include "windows/lines.h"

namespace fakeps {
namespace {

const std::string kUtf8 =
    "try{[Console]::OutputEncoding=[System.Text.Encoding]::UTF8}catch{};";
const std::string kStop = "$ErrorActionPreference='Stop';";
const std::string kDpiCall = "SetProcessDpiAwarenessContext([IntPtr](-4))";
// The clipboard script with the limit the program reads with.
constexpr size_t kClipboardLimit = size_t{8} << 20;
const std::string kClipboardGet =
    "$t=Get-Clipboard;if($null -ne $t -and [Text.Encoding]::UTF8.GetByteCount(($t -join \"`n\")) "
    "-gt 8388608){[Console]::Error.Write('ERR_TOOLARGE clipboard text over 8388608 "
    "bytes');exit 9};$t";

// The statement an acting script ends with: it prints the acknowledgement.
const std::string kActedTail = ";'" + std::string(oxel::lines::kActed) + "'";

// Thrown to end the script with an exit code after printing to stderr.
struct Exit {
  int code;
};

void out(const std::string& s) {
  std::fwrite(s.data(), 1, s.size(), stdout);
  std::fflush(stdout);
}

void errOut(const std::string& s) {
  std::fflush(stdout);
  std::fwrite(s.data(), 1, s.size(), stderr);
  std::fflush(stderr);
}

[[noreturn]] void die(const std::string& msg, int code = 70) {
  errOut("fakeps: " + msg + "\n");
  throw Exit{code};
}

// A refusal's token (and detail) to standard error without a line break,
// then its exit code.
[[noreturn]] void refuse(const oxel::lines::Refusal& r, const std::string& detail = "") {
  errOut(oxel::lines::refusalText(r, detail));
  throw Exit{r.exitCode};
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

long pid() {
#ifdef _WIN32
  return static_cast<long>(::GetCurrentProcessId());
#else
  return static_cast<long>(::getpid());
#endif
}

void logLine(const std::vector<std::string>& fields) {
  std::string path = env("OXEL_FAKEPS_LOG");
  if (path.empty()) return;
  std::ofstream log(path, std::ios::binary | std::ios::app);
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) log << '\t';
    log << oxel::testsupport::escapeField(fields[i]);
  }
  log << '\n';
}

bool startsWith(const std::string& s, const std::string& p) {
  return s.compare(0, p.size(), p) == 0;
}

bool has(const std::string& s, const std::string& p) {
  return s.find(p) != std::string::npos;
}

// --- UTF-8 and the texts rules of the scripts ---

// Decodes one code point at s[i]; invalid bytes read as themselves.
char32_t decode(const std::string& s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  if (i + static_cast<size_t>(len) > s.size()) len = 1;
  char32_t cp = len == 1 ? c : c & (0x7F >> len);
  for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += static_cast<size_t>(len);
  return cp;
}

bool isQuote(char32_t c) { return c == U'\'' || (c >= 0x2018 && c <= 0x201B); }

// Reads a single-quoted literal that starts at s[at]; returns its value
// and sets `end` just past the closing quote.
std::string literal(const std::string& s, size_t at, size_t& end) {
  size_t i = at;
  if (i >= s.size() || !isQuote(decode(s, i))) die("no literal where one belongs");
  std::string v;
  while (i < s.size()) {
    const size_t start = i;
    const char32_t c = decode(s, i);
    if (!isQuote(c)) {
      v.append(s, start, i - start);
      continue;
    }
    size_t j = i;
    if (j < s.size() && isQuote(decode(s, j))) {
      v.append(s, start, i - start);  // a doubled quote stands for one
      i = j;
      continue;
    }
    end = i;
    return v;
  }
  die("unterminated literal");
}

// The dump's cleaning rule: at most 90 UTF-16 units, separators blanked.
std::string clean(const std::string& s) {
  std::string v;
  size_t units = 0;
  for (size_t i = 0; i < s.size();) {
    const size_t start = i;
    const char32_t c = decode(s, i);
    const size_t n = c > 0xFFFF ? 2 : 1;
    if (units + n > 90) break;
    units += n;
    if (c == '|' || c == '\r' || c == '\n' || c == '\t') {
      v += ' ';
    } else {
      v.append(s, start, i - start);
    }
  }
  return v;
}

bool equalFold(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// PowerShell's [int] of a double: nearest, halves to even.
int64_t roundEven(double v) { return static_cast<int64_t>(std::nearbyint(v)); }

// What the capture scripts' Save-Fitted does, on this fake's PNGs: the
// capture as taken when it is within the limits, else scaled down by the
// same search; then the captured size on a line. Returns the size written.
std::pair<int64_t, int64_t> saveFitted(const std::string& path, int64_t w, int64_t h,
                                       int64_t maxB64, int64_t maxEdge) {
  if (w <= 0 || h <= 0) die("Parameter is not valid.", 1);
  double f = 1;
  const int64_t longest = std::max(w, h);
  if (maxEdge > 0 && longest > maxEdge) f = static_cast<double>(maxEdge) / longest;
  std::string best;
  std::pair<int64_t, int64_t> bestSize;
  double fit = 0, miss = 0;
  for (int tries = 0; tries < 8; ++tries) {
    int64_t sw = w, sh = h;
    if (f < 1) {
      sw = std::max<int64_t>(1, static_cast<int64_t>(std::floor(w * f)));
      sh = std::max<int64_t>(1, static_cast<int64_t>(std::floor(h * f)));
    }
    std::string png = makePng(static_cast<uint32_t>(sw), static_cast<uint32_t>(sh));
    const auto b64 = static_cast<int64_t>((png.size() + 2) / 3 * 4);
    const bool edges = maxEdge == 0 || (sw <= maxEdge && sh <= maxEdge);
    bool full = false;
    if (edges && (maxB64 == 0 || b64 <= maxB64)) {
      best = std::move(png), bestSize = {sw, sh}, fit = f;
      full = maxB64 > 0 && b64 >= 0.85 * static_cast<double>(maxB64);
    } else if (sw == 1 && sh == 1) {
      break;
    } else {
      miss = f;
    }
    if (!best.empty() && (miss == 0 || full || miss / fit <= 1.04)) break;
    if (!best.empty()) {
      f = std::sqrt(fit * miss);
    } else {
      f *= std::min(0.9, std::max(0.05, std::sqrt(static_cast<double>(maxB64) / b64) * 0.95));
    }
  }
  if (best.empty()) refuse(oxel::lines::kTooLarge, "capture over the limit at any size");
  std::ofstream(path, std::ios::binary | std::ios::trunc) << best;
  out(oxel::lines::writeCaptureSize(w, h) + "\r\n");
  return bestSize;
}

// --- the desktop ---

class Desktop {
 public:
  explicit Desktop(State& s) : s_(s) {}

  std::vector<const Window*> windowsOf(int64_t pid) const {
    std::vector<const Window*> v;
    for (const Window& w : s_.windows) {
      if (w.pid == pid) v.push_back(&w);
    }
    return v;
  }

  Element* element(int64_t hwnd, const std::string& rel) {
    for (Element& e : s_.elements) {
      if (e.hwnd == hwnd && e.path == rel) return &e;
    }
    return nullptr;
  }

  static std::string child(const std::string& rel, int k) {
    return rel.empty() ? std::to_string(k) : rel + "." + std::to_string(k);
  }

  State& s_;
};

// A rectangle field group; a negative width stands for none.
oxel::lines::Rect rect(int64_t x, int64_t y, int64_t w, int64_t h) {
  if (w < 0) return {};
  return {x, y, w, h};
}

// --- inline scripts ---

// The acknowledgement, printed as the scripts print it once they acted.
void acked() { out(std::string(oxel::lines::kActed) + "\r\n"); }

// An acting script's text without its closing acknowledgement, which the
// back end requires of it.
std::string withoutAck(const std::string& script) {
  if (!script.ends_with(kActedTail)) die("an acting script that does not acknowledge");
  return script.substr(0, script.size() - kActedTail.size());
}

// --- the integrity guard of input scripts ---

// The process whose window is at the point: the first window holding it.
int64_t pidAt(const Desktop& d, int64_t x, int64_t y) {
  for (const Window& w : d.s_.windows) {
    if (w.w >= 0 && x >= w.x && y >= w.y && x < w.x + w.w && y < w.y + w.h) return w.pid;
  }
  return 0;
}

// What the guard's test names: the window under a point, the foreground
// window, or the element script's process. The fake keeps no cursor: the
// window under it is none.
int64_t guardTarget(const Desktop& d, const std::string& target, int64_t elementPid) {
  static const std::regex at(R"(\[\w+\]::AtPoint\((-?\d+),(-?\d+)\))");
  std::smatch m;
  if (std::regex_match(target, m, at)) return pidAt(d, std::stoll(m[1]), std::stoll(m[2]));
  if (std::regex_match(target, std::regex(R"(\[\w+\]::Foreground\(\))"))) return d.s_.foreground;
  if (std::regex_match(target, std::regex(R"(\[\w+\]::AtCursor\(\))"))) return 0;
  if (target == "[uint32]$targPid") return elementPid;
  die("unknown integrity target: " + target);
}

// The script without its guard, which must be there; refused as the real
// guard refuses when a target belongs to an elevated process.
std::string guarded(const Desktop& d, const std::string& script, int64_t elementPid = 0) {
  static const std::regex guard(
      R"(try\{\$oxelIl=(.*?)\}catch\{\$oxelIl=\$false\};if\(\$oxelIl\)\{\[Console\]::Error\.Write\('ERR_ELEVATED'\);exit 10\};)");
  std::smatch m;
  if (!std::regex_search(script, m, guard)) die("input without the integrity guard");
  static const std::regex above(R"(\[\w+\]::Above\((.*)\))");
  const std::string test = m[1];
  std::smatch one;
  const std::string sep = " -or ";
  for (size_t at = 0, end = 0; at <= test.size(); at = end + sep.size()) {
    end = std::min(test.find(sep, at), test.size());
    const std::string p = test.substr(at, end - at);
    if (!std::regex_match(p, one, above)) die("unknown integrity test: " + p);
    const int64_t pid = guardTarget(d, one[1], elementPid);
    for (int64_t e : d.s_.elevated) {
      if (pid != 0 && pid == e) refuse(oxel::lines::kElevated);
    }
  }
  return m.prefix().str() + m.suffix().str();
}

void requireDpi(const std::string& script) {
  if (!has(script, kDpiCall)) die("coordinates without the DPI switch");
}

void pointer(const std::string& script) {
  requireDpi(script);
  const size_t decl = script.find("'@;\n");
  if (decl == std::string::npos) die("no class declaration");
  const std::string line = script.substr(decl + 4);
  if (has(line, "\n")) die("pointer fragments must share one line");
  static const std::regex move(R"(\[OxelU\]::SetCursorPos\((-?\d+),(-?\d+)\))");
  static const std::regex event(R"(\[OxelU\]::mouse_event\((\w+),0,0,(-?\d+),\[UIntPtr\]::Zero\))");
  static const std::regex sleep(R"(Start-Sleep -Milliseconds (\d+))");
  std::stringstream ss(line);
  std::string st;
  bool first = true;
  while (std::getline(ss, st, ';')) {
    std::smatch m;
    if (first) {
      first = false;
      if (has(st, kDpiCall)) continue;
      die("the DPI switch must come first");
    }
    if (std::regex_match(st, m, move)) {
      logLine({"move", m[1], m[2]});
    } else if (std::regex_match(st, m, event)) {
      if (m[1] == "0x0800") {
        logLine({"wheel", m[2]});
      } else {
        if (m[2] != "0") die("button event with data");
        logLine({"button", m[1]});
      }
    } else if (std::regex_match(st, m, sleep)) {
      logLine({"sleep", m[1]});
    } else {
      die("unknown pointer statement: " + st);
    }
  }
}

void sendKeys(const std::string& script) {
  const std::string open = "[System.Windows.Forms.SendKeys]::SendWait(";
  size_t end = 0;
  const std::string keys = literal(script, script.find(open) + open.size(), end);
  if (script.substr(end) != ")") die("text after the SendKeys literal");
  logLine({"sendkeys", keys});
}

void displays(Desktop& d, const std::string& script) {
  requireDpi(script);
  for (const Display& x : d.s_.displays) {
    out(oxel::lines::writeDisplay({x.primary, x.x, x.y, x.w, x.h, x.name}) + "\r\n");
  }
}

void capture(Desktop& d, const std::string& script) {
  requireDpi(script);
  static const std::regex given(
      R"(\$b=New-Object System\.Drawing\.Rectangle\((-?\d+),(-?\d+),(-?\d+),(-?\d+)\);)");
  std::smatch m;
  int64_t x, y, w, h;
  if (std::regex_search(script, m, given)) {
    x = std::stoll(m[1]), y = std::stoll(m[2]), w = std::stoll(m[3]), h = std::stoll(m[4]);
  } else if (has(script, "$b=[System.Windows.Forms.SystemInformation]::VirtualScreen;")) {
    if (d.s_.displays.empty()) die("no screens", 1);
    int64_t l = INT64_MAX, t = INT64_MAX, r = INT64_MIN, b = INT64_MIN;
    for (const Display& s : d.s_.displays) {
      l = std::min(l, s.x), t = std::min(t, s.y);
      r = std::max(r, s.x + s.w), b = std::max(b, s.y + s.h);
    }
    x = l, y = t, w = r - l, h = b - t;
  } else {
    die("no capture rectangle");
  }
  if (!has(script, "function Save-Fitted(")) die("no Save-Fitted function");
  const std::string save = "\nSave-Fitted $bmp ";
  size_t end = 0;
  const std::string path = literal(script, script.find(save) + save.size(), end);
  static const std::regex limits(R"(^ (\d+) (\d+);$)");
  const std::string rest = script.substr(end);
  if (!std::regex_match(rest, m, limits)) die("text after the capture path: " + rest);
  const auto [sw, sh] = saveFitted(path, w, h, std::stoll(m[1]), std::stoll(m[2]));
  logLine({"capture", std::to_string(x), std::to_string(y), std::to_string(w),
           std::to_string(h), std::to_string(sw), std::to_string(sh)});
}

void apps(Desktop& d) {
  for (const App& a : d.s_.apps) {
    out(oxel::lines::writeApp({a.pid, a.name, a.pid == d.s_.foreground}) + "\r\n");
  }
}

void typeText(const std::string& script) {
  const std::string open = "$t=[System.IO.File]::ReadAllText(";
  size_t end = 0;
  const std::string path = literal(script, script.find(open) + open.size(), end);
  if (script.substr(end) != ",(New-Object System.Text.UTF8Encoding($false,$true)));[OxelKb]::Type($t)") {
    die("text after the typing path");
  }
  std::ifstream f(path, std::ios::binary);
  if (!f) die("cannot read " + path, 1);
  logLine({"type", std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>())});
}

// --- texts too long for a command line, handed over in a file ---

const std::string kReadUtf8 = ",(New-Object System.Text.UTF8Encoding($false)))";
const std::string kValueFromFile =
    "$value=[System.IO.File]::ReadAllText($value.Substring(1)" + kReadUtf8 + ";";

// The text of a payload file, which must look like the runner's own (new,
// owner-only, named like its other files); logs that it came that way.
// The content of one of the runner's own files: named "oxel-computer-<n>"
// with the extension, owner-only; `what` names it in refusals.
std::string runnerFile(const std::string& path, const std::string& ext,
                       const std::string& what) {
  namespace fs = std::filesystem;
  const std::string base = fs::path(path).filename().string();
  if (!std::regex_match(base, std::regex(R"(oxel-computer-\d+\.)" + ext))) {
    die("unexpected " + what + " name " + base);
  }
#ifndef _WIN32
  const fs::perms p = fs::status(path).permissions();
  if ((p & fs::perms::all) != (fs::perms::owner_read | fs::perms::owner_write)) {
    die(what + " is not 0600");
  }
#endif
  std::ifstream f(path, std::ios::binary);
  if (!f) die("cannot read " + path, 1);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::string payloadFile(const std::string& path) {
  std::string text = runnerFile(path, "txt", "payload file");
  logLine({"payload", "file", std::to_string(text.size())});
  return text;
}

// Set-Clipboard -Value ([System.IO.File]::ReadAllText('<path>',<UTF-8>))
std::string clipboardFileText(const std::string& script, size_t at) {
  const std::string open = "([System.IO.File]::ReadAllText(";
  if (script.compare(at, open.size(), open) != 0) die("no clipboard text");
  size_t end = 0;
  const std::string path = literal(script, at + open.size(), end);
  if (script.substr(end) != kReadUtf8 + ")") die("text after the clipboard path");
  return payloadFile(path);
}

void clipboardSet(Desktop& d, const std::string& script) {
  const std::string open = "Set-Clipboard -Value ";
  const size_t at = script.find(open) + open.size();
  if (script.compare(at, 1, "(") == 0) {
    d.s_.clipboard = clipboardFileText(script, at);
    logLine({"clipset", d.s_.clipboard});
    return;
  }
  size_t end = 0;
  std::string text = literal(script, script.find(open) + open.size(), end);
  if (end != script.size()) die("text after the clipboard literal");
  d.s_.clipboard = text;
  logLine({"clipset", text});
}

// The kind of an inline script, by what only that script contains.
std::string inlineKind(const std::string& s) {
  if (has(s, "[System.Windows.Forms.SendKeys]::SendWait(")) return "keys";
  if (has(s, "[OxelKb]::Type($t)")) return "type";
  if (s == kUtf8 + kStop + "Add-Type -AssemblyName System.Windows.Forms;"
               "[System.Windows.Forms.Clipboard]::Clear()" + kActedTail) {
    return "clipclear";
  }
  if (has(s, "[OxelU]::")) return "pointer";
  if (has(s, "[System.Windows.Forms.Screen]::AllScreens")) return "displays";
  if (has(s, "CopyFromScreen")) return "capture";
  if (has(s, "[OxelFg]::GetForegroundWindow()")) return "apps";
  if (s == kUtf8 + kStop + kClipboardGet) return "clipget";
  if (has(s, "Set-Clipboard -Value ")) return "clipset";
  return "";
}

// What the clipboard script prints: the text, or the refusal of one over
// the limit (the state holds UTF-8, which is what the script measures).
void clipboardGet(Desktop& d) {
  if (d.s_.clipboard.size() > kClipboardLimit) {
    refuse(oxel::lines::kTooLarge, "clipboard text over " + std::to_string(kClipboardLimit) +
                                       " bytes");
  }
  out(d.s_.clipboard + "\r\n");
}

bool acting(const std::string& kind) {
  for (const char* k : {"keys", "type", "clipclear", "pointer", "clipset"}) {
    if (kind == k) return true;
  }
  return false;
}

void runInline(Desktop& d, const std::string& kind, const std::string& text) {
  std::string script = acting(kind) ? withoutAck(text) : text;
  if (kind == "keys" || kind == "type" || kind == "pointer") script = guarded(d, script);
  if (kind == "keys") sendKeys(script);
  if (kind == "type") typeText(script);
  if (kind == "clipclear") {
    d.s_.clipboard.clear();
    logLine({"clipset", ""});
  }
  if (kind == "pointer") pointer(script);
  if (kind == "displays") displays(d, script);
  if (kind == "capture") capture(d, script);
  if (kind == "apps") apps(d);
  if (kind == "clipget") clipboardGet(d);
  if (kind == "clipset") clipboardSet(d, script);
  if (acting(kind)) acked();
}

// --- script files ---

std::string freeText(const std::string& arg) {
  if (arg.empty() || arg[0] != '=') die("free text without its '=' guard: " + arg);
  return arg.substr(1);
}

void windowCapture(Desktop& d, const std::vector<std::string>& a) {
  const int64_t hwnd = std::stoll(a.at(0));
  for (const Window& w : d.s_.windows) {
    if (w.hwnd != hwnd) continue;
    const auto [sw, sh] =
        saveFitted(a.at(1), w.w, w.h, std::stoll(a.at(2)), std::stoll(a.at(3)));
    logLine({"wincapture", a[0], std::to_string(w.w), std::to_string(w.h),
             std::to_string(sw), std::to_string(sh)});
    return;
  }
  out("New-Object : Exception calling \".ctor\": \"Parameter is not valid.\"\r\n");
}

void activate(Desktop& d, const std::vector<std::string>& a) {
  const std::string name = freeText(a.at(0));
  for (const App& app : d.s_.apps) {
    if (equalFold(app.name, name)) {
      d.s_.foreground = app.pid;
      logLine({"activate", std::to_string(app.pid)});
      return acked();
    }
  }
  for (const std::string& l : d.s_.launchable) {
    if (l == name) {
      logLine({"start", name});
      return acked();
    }
  }
  errOut("Start-Process : This command cannot be run due to the error: The "
         "system cannot find the file specified.\r\n");
  throw Exit{1};
}

void windowList(Desktop& d, const std::vector<std::string>& a) {
  bool first = true;
  for (const Window* w : d.windowsOf(std::stoll(a.at(0)))) {
    out(oxel::lines::writeWindow({w->hwnd, clean(w->title), rect(w->x, w->y, w->w, w->h),
                                  first}) + "\r\n");
    first = false;
  }
}

class Dumper {
 public:
  Dumper(Desktop& d, int64_t maxDepth, int64_t cap)
      : d_(d), maxDepth_(maxDepth), cap_(cap) {}

  // The header row counts toward the cap but is written whatever the count.
  void window(const Window& w, int ordinal) {
    const std::string p = std::to_string(ordinal);
    const std::string title = clean(w.title);
    out(oxel::lines::writeDumpRow({.depth = 0, .path = p, .role = "Window", .name = title,
                                   .rect = rect(w.x, w.y, w.w, w.h), .enabled = w.enabled,
                                   .hwnd = w.hwnd}) + "\r\n");
    ++rows_;
    const Element self{w.hwnd, "", "Window", w.x, w.y, w.w, w.h, w.enabled, "", w.title, "", ""};
    element(self, 1, p);
  }

 private:
  void element(const Element& e, int64_t depth, const std::string& path) {
    if (rows_ >= cap_) return;
    const std::string name = clean(e.name), desc = clean(e.desc);
    // A password box's value is never read.
    const bool readable = has(e.patterns, "V") && !has(e.patterns, "P");
    const std::string value = clean(readable ? e.value : "");
    out(oxel::lines::writeDumpRow({.depth = depth, .path = path, .role = e.role, .name = name,
                                   .value = value, .desc = desc,
                                   .rect = rect(e.x, e.y, e.w, e.h),
                                   .enabled = e.enabled}) + "\r\n");
    ++rows_;
    if (depth >= maxDepth_) return;
    for (int k = 1; rows_ < cap_; ++k) {
      const Element* c = d_.element(e.hwnd, Desktop::child(e.path, k));
      if (c == nullptr) return;
      element(*c, depth + 1, path + "." + std::to_string(k));
    }
  }

  Desktop& d_;
  int64_t maxDepth_, cap_;
  int64_t rows_ = 0;
};

void dump(Desktop& d, const std::vector<std::string>& a) {
  const auto wins = d.windowsOf(std::stoll(a.at(0)));
  if (wins.empty()) refuse(oxel::lines::kNoWindow);
  Dumper dumper(d, std::stoll(a.at(1)), std::stoll(a.at(2)));
  int ordinal = 0;
  for (const Window* w : wins) dumper.window(*w, ++ordinal);
}

// The element a path names, or the "gone" token.
struct Found {
  const Window* window;
  Element* element;  // null for the window element itself
};

Found walk(Desktop& d, const std::vector<const Window*>& wins,
           const std::string& path) {
  std::vector<int> segs;
  std::stringstream ss(path);
  std::string seg;
  while (std::getline(ss, seg, '.')) {
    if (seg.empty() || seg.find_first_not_of("0123456789") != std::string::npos) {
      refuse(oxel::lines::kChanged, "element gone");
    }
    segs.push_back(std::stoi(seg));
  }
  if (segs.empty() || segs[0] < 1 || static_cast<size_t>(segs[0]) > wins.size()) {
    refuse(oxel::lines::kChanged, "element gone");
  }
  Found f{wins[static_cast<size_t>(segs[0] - 1)], nullptr};
  std::string rel;
  for (size_t i = 1; i < segs.size(); ++i) {
    rel = Desktop::child(rel, segs[i]);
    f.element = d.element(f.window->hwnd, rel);
    if (f.element == nullptr) refuse(oxel::lines::kChanged, "element gone");
  }
  return f;
}

// The element an operation acts on: its patterns and rectangle (a window's
// own: no patterns), and how the log names it.
struct Target {
  Element* element;  // null for the window itself
  int64_t x, y, w, h;
  std::string pid, path;

  std::string patterns() const { return element ? element->patterns : ""; }
};

// The centre as the script prints it after the prefix: [int] of the
// middle, halves to even; no rectangle is the script's refusal.
void centre(const Target& t, std::string_view prefix) {
  if (t.w < 0) refuse(oxel::lines::kNoRect, "element has no rectangle");
  const int64_t x = roundEven(t.x + t.w / 2.0), y = roundEven(t.y + t.h / 2.0);
  out(std::string(prefix) + oxel::lines::writePoint(x, y) + "\r\n");
}

// The pattern letter of each way a press may take (the names the press
// order argument uses).
char wayLetter(const std::string& way) {
  for (auto [letter, name] : {std::pair{'I', "Invoke"}, {'T', "Toggle"},
                              {'S', "Select"}, {'E', "Expand"}}) {
    if (equalFold(way, name)) return letter;
  }
  return 0;
}

void press(const Target& t, const std::string& order) {
  std::stringstream ways(order);
  std::string how;
  while (std::getline(ways, how, ',')) {
    const char letter = wayLetter(how);
    if (letter == 0) refuse(oxel::lines::kBadAction, "press=" + how);
    if (!has(t.patterns(), std::string(1, letter))) continue;
    if (has(t.patterns(), "F")) {
      refuse(oxel::lines::kActionFailed,
             "Exception calling \"" + how + "\" with \"0\" argument(s): \"Operation is not "
             "valid due to the current state of the object.\"");
    }
    logLine({"press", t.pid, t.path, how});
    acked();
    out(std::string(oxel::lines::kPressed) + "\r\n");
    return;
  }
  logLine({"locate", t.pid, t.path});
  acked();
  centre(t, oxel::lines::kClickAt);
}

// A write through the value pattern, then the read-back: none from a
// password box (P); an application that refuses what it is given (R)
// keeps its value.
void setValue(const Target& t, const std::string& value) {
  if (!has(t.patterns(), "V")) refuse(oxel::lines::kNoAction, "no value pattern");
  if (has(t.patterns(), "F")) {
    refuse(oxel::lines::kActionFailed,
           "Exception calling \"SetValue\" with \"1\" argument(s): \"Operation is not valid "
           "due to the current state of the object.\"");
  }
  Element& e = *t.element;
  if (!has(e.patterns, "R")) e.value = value;
  logLine({"setvalue", t.pid, t.path, value});
  acked();
  if (has(e.patterns, "P")) {
    out(std::string(oxel::lines::kUnreadable) + "\r\n");
  } else {
    out(oxel::lines::writeReadBack(e.value) + "\r\n");
  }
}

// param($targPid,$path,$wantRole,$wantTitle,$action,$pressOrder,$value)
void action(Desktop& d, const std::vector<std::string>& a, const std::string& script) {
  const int64_t pid = std::stoll(a.at(0));
  const std::string path = a.at(1), wantRole = a.at(2);
  const std::string wantTitle = freeText(a.at(3)), act = a.at(4), order = a.at(5);
  const std::string value = freeText(a.at(6));
  const auto wins = d.windowsOf(pid);
  if (wins.empty()) refuse(oxel::lines::kNoProcess);
  Found f = walk(d, wins, path);
  const std::string role = f.element ? f.element->role : "Window";
  const std::string name = clean(f.element ? f.element->name : f.window->title);
  // The header row of a window says "Window" whatever the window's type.
  const bool headerRow = !has(path, ".") && wantRole == "Window";
  if (!headerRow && !equalFold(role, wantRole)) refuse(oxel::lines::kChanged, "role=" + role);
  if (!wantTitle.empty() && !equalFold(name, wantTitle)) refuse(oxel::lines::kChanged, "name=" + name);
  const Window& w = *f.window;
  Target t{f.element, w.x, w.y, w.w, w.h, std::to_string(pid), path};
  if (f.element) t.x = f.element->x, t.y = f.element->y, t.w = f.element->w, t.h = f.element->h;
  if (act != oxel::lines::kOpLocate) (void)guarded(d, script, pid);
  if (act == oxel::lines::kOpPress) return press(t, order);
  if (act == oxel::lines::kOpSetValue) return setValue(t, value);
  if (act == oxel::lines::kOpLocate) {
    logLine({"locate", t.pid, path});
    return centre(t, "");
  }
  refuse(oxel::lines::kBadAction);
}

// The kind of a script file by its parameter line.
std::string fileKind(const std::string& firstLine) {
  if (firstLine == "param($hwnd,$outFile,$maxB64,$maxEdge)") return "wincapture";
  if (firstLine == "param($name)") return "activate";
  if (firstLine == "param($targPid)") return "winlist";
  if (firstLine == "param($targPid,$maxDepth,$maxRows)") return "dump";
  if (firstLine == "param($targPid,$path,$wantRole,$wantTitle,$action,$pressOrder,$value)") {
    return "action";
  }
  return "";
}

// A script file's text; `commandText` files (a warm interpreter's form of
// the inline scripts) must open with a UTF-8 byte-order mark instead of
// being plain ASCII.
std::string readScriptFile(const std::string& path, bool commandText = false) {
  const std::string s = runnerFile(path, "ps1", "script file");
  const std::string bom = "\xEF\xBB\xBF";
  if (commandText) {
    if (!startsWith(s, bom)) die("command text file without a byte-order mark");
    return s.substr(bom.size());
  }
  if (startsWith(s, bom)) die("script file has a byte-order mark");
  for (unsigned char c : s) {
    if (c >= 0x80) die("script file is not plain ASCII");
  }
  return s;
}

void runFile(Desktop& d, const std::string& path, const std::string& script,
             const std::vector<std::string>& a, const std::string& kind) {
  if (kind == "wincapture") windowCapture(d, a);
  if (kind == "activate") activate(d, a);
  if (kind == "winlist") windowList(d, a);
  if (kind == "dump") dump(d, a);
  if (kind == "action") action(d, a, script);
  (void)path;
}

void checkForced(const State& s, const std::string& kind) {
  for (const Failure& f : s.failures) {
    if (f.kind != kind) continue;
    errOut(f.text);
    throw Exit{f.code};
  }
}

// A script that never finishes, for the tests of stopping the server: when
// OXEL_FAKEPS_HANG names the script's kind, the fake starts a process of
// its own (as a real script may), logs "hang <its pid> <that pid>" through
// the shell, which knows both, and sleeps until it is killed.
void hangIfAsked(const std::string& kind) {
  if (env("OXEL_FAKEPS_HANG") != kind) return;
  if (std::system("sleep 60 & echo \"hang $PPID $!\" >> \"$OXEL_FAKEPS_LOG\"") != 0) {
    die("cannot start the helper process");
  }
  std::this_thread::sleep_for(std::chrono::seconds(60));
  die("not stopped in time");
}

// A script that prints a flood of output, for the tests of the output
// cap: OXEL_FAKEPS_FLOOD="<kind> <bytes>" makes the script of that kind
// print that many bytes of 1 KiB lines before its own output.
void floodIfAsked(const std::string& kind) {
  std::istringstream spec(env("OXEL_FAKEPS_FLOOD"));
  std::string want;
  long long bytes = 0;
  if (!(spec >> want >> bytes) || want != kind) return;
  std::string chunk;
  for (int i = 0; i < 1024; ++i) chunk += std::string(1023, 'x') + "\n";
  for (long long left = bytes; left > 0;) {
    const size_t n = static_cast<size_t>(std::min<long long>(left, static_cast<long long>(chunk.size())));
    if (std::fwrite(chunk.data(), 1, n, stdout) != n) die("cannot write the flood");
    left -= static_cast<long long>(n);
  }
  std::fflush(stdout);
}

// One script given as a command text (the inline form).
void runCommandText(Desktop& d, const State& state, const std::string& script) {
  if (!startsWith(script, kUtf8 + kStop)) {
    die("script does not set UTF-8 output, then stop on errors, first");
  }
  const std::string kind = inlineKind(script);
  if (kind.empty()) die("unknown inline script");
  logLine({"run", kind});
  checkForced(state, kind);
  hangIfAsked(kind);
  floodIfAsked(kind);
  runInline(d, kind, script);
}

// One script file with its arguments (the file form).
void runScriptFile(Desktop& d, const State& state, const std::string& path,
                   const std::string& script, std::vector<std::string> rest) {
  const std::string first = script.substr(0, script.find('\n'));
  const std::string kind = fileKind(first);
  if (kind.empty()) die("unknown script file: " + first);
  if (script.compare(first.size() + 1, kUtf8.size() + kStop.size(), kUtf8 + kStop) != 0) {
    die("script does not set UTF-8 output, then stop on errors, first");
  }
  if (kind != "activate") requireDpi(script);
  if (kind == "activate" && !has(script, "\n'" + std::string(oxel::lines::kActed) + "'\n")) {
    die("an acting script that does not acknowledge");
  }
  if (kind == "action" && has(script, kValueFromFile)) {
    rest.at(6) = "=" + payloadFile(freeText(rest.at(6)));
  }
  std::vector<std::string> logged = {"run", kind};
  logged.insert(logged.end(), rest.begin(), rest.end());
  logLine(logged);
  checkForced(state, kind);
  hangIfAsked(kind);
  floodIfAsked(kind);
  runFile(d, path, script, rest, kind);
}

// Runs one script against the state file, which it loads and saves.
template <typename Run>
void withDesktop(Run run) {
  const std::string statePath = env("OXEL_FAKEPS_STATE");
  State state;
  std::string err;
  if (!load(statePath, state, err)) die(err);
  Desktop d(state);
  run(d, state);
  if (!save(statePath, state)) die("cannot write the state file");
}

// --- the warm interpreter (scripts/host.ps1) ---

void hostLog(const std::string& what) {
  const std::string path = env("OXEL_FAKEPS_HOSTLOG");
  if (path.empty()) return;
  std::ofstream(path, std::ios::binary | std::ios::app) << what << " " << pid() << "\n";
}

// The self-test prints what hostframe.h asks for, unless the test asks the
// fake to get it wrong (OXEL_FAKEPS_SELFTEST=wrong).
void selfTest(const std::vector<std::string>& args) {
  if (args.size() != 1) die("self-test without its probe");
  std::vector<std::string> lines = oxel::hostframe::selfTestLines("STA");
  lines.at(3) = args[0];
  if (env("OXEL_FAKEPS_SELFTEST") == "wrong") lines.at(4) = "twice 0";
  out(lines[0] + "\r\n");
  errOut(lines[1] + "\r\n");
  for (size_t i = 2; i < lines.size(); ++i) out(lines[i] + "\r\n");
  throw Exit{oxel::hostframe::kSelfTestExit};
}

// One request: a script file, which holds a file-form script with its
// parameter line, the self-test, or a command text run as a file.
int serve(const oxel::hostframe::Request& r) {
  try {
    const bool commandText = r.args.empty();
    const std::string script = readScriptFile(r.path, commandText);
    const std::string first = script.substr(0, script.find('\n'));
    if (first == "param($probe)") selfTest(r.args);
    hostLog(commandText ? "command" : "file");
    if (env("OXEL_FAKEPS_HOST") == "crash") std::exit(9);
    withDesktop([&](Desktop& d, const State& state) {
      if (commandText) {
        runCommandText(d, state, script);
      } else {
        runScriptFile(d, state, r.path, script, r.args);
      }
    });
    return 0;
  } catch (const Exit& e) {
    return e.code;
  }
}

int64_t reportedMemory() {
  const std::string m = env("OXEL_FAKEPS_MEMORY");
  return m.empty() ? int64_t{50} << 20 : std::stoll(m);
}

int host(const std::string& text) {
  if (!has(text, "$oxelIn.ReadLine()")) die("unknown command text");
  if (env("OXEL_FAKEPS_HOST") == "refuse") die("cannot host", 1);
  hostLog("start");
  // A start that never finishes: no request is read, not even the
  // self-test's, and a closed input does not end it.
  if (env("OXEL_FAKEPS_HOST") == "hang") {
    std::this_thread::sleep_for(std::chrono::seconds(60));
    die("not stopped in time");
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto request = oxel::hostframe::readRequest(line);
    if (!request) die("malformed request: " + line);
    const int code = serve(*request);
    out(oxel::hostframe::writeEnd(request->tag, code, reportedMemory()));
  }
  return 0;
}

int runArgs(const std::vector<std::string>& args) {
  const std::vector<std::string> inl = {"-NoProfile", "-NonInteractive", "-Command"};
  const std::vector<std::string> file = {"-NoProfile", "-NonInteractive",
                                         "-ExecutionPolicy", "Bypass", "-File"};
  const std::vector<std::string> hosted = {"-NoProfile", "-NonInteractive",
                                           "-ExecutionPolicy", "Bypass", "-Command"};
  auto prefixed = [&](const std::vector<std::string>& p) {
    return args.size() > p.size() && std::equal(p.begin(), p.end(), args.begin());
  };
  if (prefixed(inl) && args.size() == inl.size() + 1) {
    withDesktop([&](Desktop& d, const State& state) {
      runCommandText(d, state, args.back());
    });
  } else if (prefixed(file)) {
    const std::string& path = args[file.size()];
    const std::string script = readScriptFile(path);
    std::vector<std::string> rest(args.begin() + static_cast<long>(file.size()) + 1, args.end());
    withDesktop([&](Desktop& d, const State& state) {
      runScriptFile(d, state, path, script, rest);
    });
  } else if (prefixed(hosted) && args.size() == hosted.size() + 1) {
    return host(args.back());
  } else {
    die("unexpected command line", 64);
  }
  return 0;
}

}  // namespace
}  // namespace fakeps

#ifdef _WIN32
// The C runtime's argv is in the ANSI code page, which loses Chinese; the
// real interpreter reads the UTF-16 command line, and so does the fake.
static std::vector<std::string> utf8Args() {
  int n = 0;
  wchar_t** w = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  std::vector<std::string> out;
  for (int i = 1; i < n; ++i) {
    const int len = ::WideCharToMultiByte(CP_UTF8, 0, w[i], -1, nullptr, 0,
                                          nullptr, nullptr);
    std::string a(static_cast<size_t>(len), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, w[i], -1, a.data(), len, nullptr, nullptr);
    a.pop_back();  // the terminating NUL
    out.push_back(a);
  }
  ::LocalFree(w);
  return out;
}
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  (void)argc, (void)argv;
  std::vector<std::string> args = utf8Args();
#else
  std::vector<std::string> args(argv + 1, argv + argc);
#endif
  try {
    return fakeps::runArgs(args);
  } catch (const fakeps::Exit& e) {
    return e.code;
  } catch (const std::exception& e) {
    fakeps::errOut(std::string("fakeps: ") + e.what() + "\n");
    return 70;
  }
}
