// Inline scripts: pointer, keyboard, displays, screen capture, application
// list and clipboard.
#include <array>
#include <utility>

#include "windows/runner.h"
#include "windows/scripts.h"
#include "windows/scripts_common.h"
#include "base/format.h"

namespace oxel::computer::scripts {
namespace {

constexpr int kDragSteps = 25;
constexpr int64_t kWheelNotch = 120;

// Two's-complement arithmetic: coordinates come from the caller unchecked.
int64_t wrapAdd(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t wrapSub(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
int64_t wrapMul(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

// The pointer class: the two input functions plus the DPI switch.
constexpr std::string_view kOxelU =
    "Add-Type -TypeDefinition @'\n"
    "using System;\n"
    "using System.Runtime.InteropServices;\n"
    "public class OxelU {\n"
    "[DllImport(\"user32.dll\")] public static extern bool SetCursorPos(int x, int y);\n"
    "[DllImport(\"user32.dll\")] public static extern void mouse_event(uint f, uint dx, uint dy, int d, UIntPtr e);\n"
    OXEL_DPI_MEMBERS
    "}\n"
    "'@;\n";

// The typing class: one SendInput batch of Unicode key events per 100
// characters. INPUT is declared whole (its union sized by MOUSEINPUT), so
// Marshal.SizeOf gives the size Windows checks. C# 5: Windows PowerShell
// 5.1 compiles with the .NET Framework compiler.
constexpr std::string_view kOxelKb =
    "Add-Type -TypeDefinition @'\n"
    "using System;\n"
    "using System.Collections.Generic;\n"
    "using System.ComponentModel;\n"
    "using System.Runtime.InteropServices;\n"
    "public class OxelKb {\n"
    "[StructLayout(LayoutKind.Sequential)] public struct KEYBDINPUT { public ushort wVk; public ushort wScan; public uint dwFlags; public uint time; public IntPtr dwExtraInfo; }\n"
    "[StructLayout(LayoutKind.Sequential)] public struct MOUSEINPUT { public int dx; public int dy; public uint mouseData; public uint dwFlags; public uint time; public IntPtr dwExtraInfo; }\n"
    "[StructLayout(LayoutKind.Explicit)] public struct INPUTUNION { [FieldOffset(0)] public MOUSEINPUT mi; [FieldOffset(0)] public KEYBDINPUT ki; }\n"
    "[StructLayout(LayoutKind.Sequential)] public struct INPUT { public uint type; public INPUTUNION u; }\n"
    "[DllImport(\"user32.dll\", SetLastError=true)] static extern uint SendInput(uint n, INPUT[] inputs, int size);\n"
    "static void Add(List<INPUT> b, ushort vk, ushort scan, uint flags) { INPUT i = new INPUT(); i.type = 1; i.u.ki.wVk = vk; i.u.ki.wScan = scan; i.u.ki.dwFlags = flags; b.Add(i); }\n"
    "static void Send(List<INPUT> b) { if (b.Count == 0) return; uint sent = SendInput((uint)b.Count, b.ToArray(), Marshal.SizeOf(typeof(INPUT))); if (sent != b.Count) throw new Win32Exception(Marshal.GetLastWin32Error()); b.Clear(); }\n"
    "public static void Type(string s) {\n"
    "List<INPUT> b = new List<INPUT>();\n"
    "for (int k = 0; k < s.Length; k++) {\n"
    "char c = s[k];\n"
    "if (c == '\\r' || c == '\\n') { if (c == '\\r' && k + 1 < s.Length && s[k + 1] == '\\n') k++; Add(b, 0x0D, 0, 0); Add(b, 0x0D, 0, 2); }\n"
    "else if (c == '\\t') { Add(b, 0x09, 0, 0); Add(b, 0x09, 0, 2); }\n"
    "else { Add(b, 0, c, 4); Add(b, 0, c, 6); }\n"
    "if (b.Count >= 200) Send(b);\n"
    "}\n"
    "Send(b);\n"
    "}\n"
    "}\n"
    "'@;\n";

std::string pointerOpening() {
  return cat(kOpening, kOxelU, dpiAware("OxelU"));
}

std::string moveTo(int64_t x, int64_t y) {
  return cat("[OxelU]::SetCursorPos(", x, ",", y, ");");
}

std::string pause(int ms) { return cat("Start-Sleep -Milliseconds ", ms, ";"); }

// A rectangle-free script that only needs the DPI switch gets its own class.
std::string dpiOpening() { return cat(kOpening, dpiClass(), dpiAware("OxelDpi")); }

}  // namespace

std::optional<ButtonFlags> buttonFlags(std::string_view button) {
  if (button == "left" || button.empty()) return ButtonFlags{"2", "4"};
  if (button == "right") return ButtonFlags{"8", "16"};
  if (button == "middle") return ButtonFlags{"32", "64"};
  return std::nullopt;
}

std::string mouseEventPS(std::string_view flag) {
  return cat("[OxelU]::mouse_event(", flag, ",0,0,0,[UIntPtr]::Zero);");
}

std::string click(int64_t x, int64_t y, ButtonFlags b, int64_t clicks) {
  if (clicks <= 0) clicks = 1;
  std::string s = cat(pointerOpening(), moveTo(x, y), pause(60));
  for (int64_t i = 0; i < clicks; ++i) {
    s += mouseEventPS(b.d);
    s += mouseEventPS(b.u);
    s += pause(60);
  }
  return s;
}

std::string drag(int64_t fromX, int64_t fromY, int64_t toX, int64_t toY) {
  std::string s = cat(pointerOpening(), moveTo(fromX, fromY), pause(80));
  s += mouseEventPS("2");
  const int64_t dx = wrapSub(toX, fromX), dy = wrapSub(toY, fromY);
  for (int i = 1; i <= kDragSteps; ++i) {
    s += moveTo(wrapAdd(fromX, wrapMul(dx, i) / kDragSteps),
                wrapAdd(fromY, wrapMul(dy, i) / kDragSteps));
    s += pause(12);
  }
  s += mouseEventPS("4");
  return s;
}

int64_t wheelUnits(bool up, int64_t notches) {
  return wrapMul(up ? kWheelNotch : -kWheelNotch, notches);
}

std::string scroll(int64_t x, int64_t y, bool hasPos, int64_t wheel) {
  std::string s = pointerOpening();
  if (hasPos) s += moveTo(x, y);
  s += cat("[OxelU]::mouse_event(0x0800,0,0,", wheel, ",[UIntPtr]::Zero);");
  return s;
}

std::string sendKeysEsc(std::string_view text) {
  static constexpr std::string_view kSpecial = "+^%~(){}";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const Rune r = decodeRune(text, i);
    if (r.cp < 0x80 && kSpecial.find(static_cast<char>(r.cp)) != std::string_view::npos) {
      out += '{';
      out += static_cast<char>(r.cp);
      out += '}';
    } else {
      appendRune(out, r.cp);  // invalid bytes become U+FFFD
    }
    i += static_cast<size_t>(r.len);
  }
  return out;
}

std::optional<std::string_view> keyCode(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 28>
      kKeys = {{
          {"enter", "{ENTER}"},   {"return", "{ENTER}"},  {"tab", "{TAB}"},
          {"escape", "{ESC}"},    {"esc", "{ESC}"},       {"backspace", "{BS}"},
          {"delete", "{DEL}"},    {"space", " "},         {"up", "{UP}"},
          {"down", "{DOWN}"},     {"left", "{LEFT}"},     {"right", "{RIGHT}"},
          {"pageup", "{PGUP}"},   {"pagedown", "{PGDN}"}, {"home", "{HOME}"},
          {"end", "{END}"},       {"f1", "{F1}"},         {"f2", "{F2}"},
          {"f3", "{F3}"},         {"f4", "{F4}"},         {"f5", "{F5}"},
          {"f6", "{F6}"},         {"f7", "{F7}"},         {"f8", "{F8}"},
          {"f9", "{F9}"},         {"f10", "{F10}"},       {"f11", "{F11}"},
          {"f12", "{F12}"},
      }};
  for (const auto& [n, code] : kKeys) {
    if (n == name) return code;
  }
  return std::nullopt;
}

std::string sendKeys(std::string_view keys) {
  return cat(kOpening,
             "Add-Type -AssemblyName System.Windows.Forms;"
             "[System.Windows.Forms.SendKeys]::SendWait('",
             psSingleQuote(keys), "');");
}

std::string displays() {
  return cat(dpiOpening(),
             "Add-Type -AssemblyName System.Windows.Forms;"
             "[System.Windows.Forms.Screen]::AllScreens|ForEach-Object{"
             "$b=$_.Bounds;"
             "\"$([int]$_.Primary) $($b.X) $($b.Y) $($b.Width) $($b.Height) "
             "$($_.DeviceName)\"}");
}

std::string screenCapture(std::optional<Rect> rect, std::string_view pngPath) {
  std::string s = cat(dpiOpening(),
                      "Add-Type -AssemblyName 'System.Windows.Forms','System.Drawing';\n");
  if (rect) {
    s += cat("$b=New-Object System.Drawing.Rectangle(", rect->x, ",", rect->y,
             ",", rect->w, ",", rect->h, ");");
  } else {
    s += "$b=[System.Windows.Forms.SystemInformation]::VirtualScreen;";
  }
  s += cat(
      "\n$bmp=New-Object System.Drawing.Bitmap($b.Width,$b.Height);"
      "\n$g=[System.Drawing.Graphics]::FromImage($bmp);"
      "\n$g.CopyFromScreen($b.Location,[System.Drawing.Point]::Empty,$b.Size);"
      "\n$bmp.Save('",
      psSingleQuote(pngPath), "',[System.Drawing.Imaging.ImageFormat]::Png);");
  return s;
}

std::string apps() {
  return cat(kOpening,
             "Add-Type -TypeDefinition @'\n"
             "using System;\n"
             "using System.Runtime.InteropServices;\n"
             "public class OxelFg {\n"
             "[DllImport(\"user32.dll\")] public static extern IntPtr GetForegroundWindow();\n"
             "[DllImport(\"user32.dll\")] public static extern uint GetWindowThreadProcessId(IntPtr h, out uint p);\n"
             "}\n"
             "'@;\n"
             "$fg=[OxelFg]::GetForegroundWindow();[uint32]$fgpid=0;"
             "[void][OxelFg]::GetWindowThreadProcessId($fg,[ref]$fgpid);\n"
             "Get-Process|Where-Object{$_.MainWindowHandle -ne 0}|ForEach-Object{"
             "\"$($_.Id)|$($_.ProcessName)|$([int]($_.Id -eq $fgpid))\"}");
}

std::string clipboardGet() { return cat(kOpening, "Get-Clipboard"); }

std::string clipboardSet(std::string_view text) {
  if (text.empty()) {
    return cat(kOpening,
               "Add-Type -AssemblyName System.Windows.Forms;"
               "[System.Windows.Forms.Clipboard]::Clear()");
  }
  return cat(kOpening, "Set-Clipboard -Value '", psSingleQuote(text), "'");
}

std::string typeText(std::string_view textPath) {
  return cat(kOpening, kOxelKb,
             "$t=[System.IO.File]::ReadAllText('", psSingleQuote(textPath),
             "',(New-Object System.Text.UTF8Encoding($false,$true)));[OxelKb]::Type($t)");
}

}  // namespace oxel::computer::scripts
