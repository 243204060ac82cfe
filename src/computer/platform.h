// The seam between the tools and the operating system: the sixteen desktop
// operations and the records they exchange, plus the small system-independent
// helpers that work on those records.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/format.h"

namespace oxel::computer {

/// The longest clipboard text ClipboardGet reads: 8 MiB, the most a request
/// body can carry and so the most an agent can have put there itself. The
/// clipboard belongs to whichever application owns it; past this a back
/// end stops reading, gives the memory back and fails with kTooLarge.
inline constexpr size_t kMaxClipboardBytes = size_t{8} << 20;

/// How long ClipboardGet may take in all, however the owner paces its
/// answer, when the call's own deadline is later or absent. Fails with
/// kDeadlineExceeded.
inline constexpr std::chrono::seconds kClipboardReadLimit{10};

/// One running application.
struct AppInfo {
  int64_t PID = 0;
  std::string Name;
  std::string BundleID;  // empty when the platform has none (Windows)
  bool Frontmost = false;
  bool operator==(const AppInfo&) const = default;
};

/// One display, bounds in global coordinates.
struct Display {
  int64_t Index = 0;
  std::string Name;
  int64_t X = 0, Y = 0, W = 0, H = 0;
  bool Main = false;
  int64_t Scale = 1;
  bool operator==(const Display&) const = default;
};

/// One top-level window of a process.
struct WinInfo {
  int64_t ID = 0;  // native window handle
  int64_t PID = 0;
  std::string App;
  std::string Title;
  int64_t X = 0, Y = 0, W = 0, H = 0;
  bool Main = false;
  bool operator==(const WinInfo&) const = default;
};

/// One row of an element dump: a window header (Depth 0) or an element.
struct Node {
  int64_t Depth = 0;
  std::string Path;
  std::string Role;
  std::string Name;
  std::string Desc;
  std::string Value;
  int64_t X = 0, Y = 0, W = 0, H = 0;
  bool Enabled = true;
  int64_t WindowID = 0;  // only on window header rows
  bool operator==(const Node&) const = default;
};

/// An element dump: shared, immutable rows in dump order.
using NodeList = std::vector<std::shared_ptr<const Node>>;

/// The outcome of an element action.
struct ElemActionResult {
  std::string Text;
  int64_t X = 0, Y = 0;
  bool HasPos = false;
  bool operator==(const ElemActionResult&) const = default;
};

/// Width and height of a display.
struct ScreenDims {
  int64_t W = 0, H = 0;
};

/// The desktop operations. Every operation takes the call's context first;
/// its cancellation or deadline stops a running script.
class platform {
 public:
  virtual ~platform() = default;

  /// Brings the named application to the front, starting it if needed.
  virtual Status ActivateApp(const Context& ctx, std::string_view name) = 0;
  /// The process's top-level windows, in dump order.
  virtual Result<std::vector<WinInfo>> AppWindows(const Context& ctx,
                                                  int64_t pid) = 0;
  /// The running applications that have a main window.
  virtual Result<std::vector<AppInfo>> Apps(const Context& ctx) = 0;
  /// Moves the pointer to (x, y) and clicks `clicks` times with `button`.
  virtual Status Click(const Context& ctx, int64_t x, int64_t y,
                       std::string_view button, int64_t clicks) = 0;
  /// The clipboard's text; empty when it holds none. Bounded by
  /// kMaxClipboardBytes and kClipboardReadLimit.
  virtual Result<std::string> ClipboardGet(const Context& ctx) = 0;
  /// Replaces the clipboard's content with the text.
  virtual Status ClipboardSet(const Context& ctx, std::string_view text) = 0;
  /// Every display, at least one.
  virtual Result<std::vector<Display>> Displays(const Context& ctx) = 0;
  /// Left-button drag from the first point to the second.
  virtual Status Drag(const Context& ctx, int64_t fromX, int64_t fromY,
                      int64_t toX, int64_t toY) = 0;
  /// The element tree of all top-level windows of the process.
  virtual Result<NodeList> DumpElements(const Context& ctx, int64_t pid,
                                        int64_t maxDepth) = 0;
  /// Finds a snapshot element again and presses, sets or locates it.
  virtual Result<ElemActionResult> ElementAction(
      const Context& ctx, int64_t pid, std::string_view path,
      std::string_view role, std::string_view name, std::string_view action,
      std::string_view value) = 0;
  /// Presses a key or combination such as ctrl+c.
  virtual Status Key(const Context& ctx, std::string_view combo) = 0;
  /// The size of a display (absent: the main one).
  virtual Result<ScreenDims> ScreenSize(const Context& ctx,
                                        std::optional<int64_t> display) = 0;
  /// PNG capture of a display (absent: the whole virtual screen).
  virtual Result<std::string> Screenshot(const Context& ctx,
                                         std::optional<int64_t> display) = 0;
  /// PNG capture of a window's rectangle.
  virtual Result<std::string> ScreenshotWindow(const Context& ctx,
                                               int64_t windowID) = 0;
  /// Turns the wheel `amount` lines "up" or "down", at (x, y) if hasPos.
  virtual Status Scroll(const Context& ctx, int64_t x, int64_t y, bool hasPos,
                        std::string_view direction, int64_t amount) = 0;
  /// Types the text into whatever has the keyboard focus.
  virtual Status Type(const Context& ctx, std::string_view text) = 0;
};

/// Chooses a display by index, or the main one (else the first) without.
Result<Display> pickDisplay(const std::vector<Display>& displays,
                            std::optional<int64_t> index);

/// The pixel size from a PNG header.
struct PngSize {
  int64_t W = 0, H = 0;
  bool ok = false;
};

/// Reads width and height from the IHDR chunk; ok when both are positive.
PngSize pngSize(std::string_view png);

/// A parsed key combination.
struct Combo {
  bool ctrl = false, alt = false, win = false, shift = false;
  std::string key;
};

/// Splits a combination such as ctrl+shift+t into modifiers and the key.
Result<Combo> parseCombo(std::string_view combo);

/// The error a back end returns when an element no longer matches what a
/// snapshot recorded: the caller should observe again before acting.
inline Error errChanged(std::string_view detail) {
  return Error(cat("界面已变化：", detail,
                   "；请重新 computer_get_app_state 观察后再操作"),
               ErrorKind::kChanged);
}

/// The error a back end returns for a clipboard text over
/// kMaxClipboardBytes, with what it learnt (the cause), if anything.
inline Error errClipboardTooLarge(std::optional<Error> cause = std::nullopt) {
  std::string message =
      cat("剪贴板文本过大：超过 ", kMaxClipboardBytes >> 20, " MiB，未读取");
  if (!cause) return Error(std::move(message), ErrorKind::kTooLarge);
  return Error::withCause(std::move(message), *cause);
}

}  // namespace oxel::computer
