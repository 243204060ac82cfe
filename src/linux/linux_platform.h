// The Linux back end as the tool layer sees it: the platform interface on
// an X11 desktop, elements through AT-SPI. No scripts and no interpreter:
// every operation calls the libraries directly. The operations live in the
// concept files (pointer, keyboard, displays, capture, apps, clipboard,
// elements).
#pragma once

#include <memory>
#include <mutex>

#include "computer/platform.h"

namespace oxel::computer {

namespace x11 {
class ClipboardOwner;
}
namespace atspi {
class Session;
}

/// The X11 + AT-SPI implementation. One value serves all calls, concurrent
/// ones included: each X operation opens its own connection; what lives
/// longer (the clipboard's owner, the AT-SPI session) is made on first use
/// and kept until shutdown().
class linuxPlatform final : public platform {
 public:
  linuxPlatform();
  ~linuxPlatform() override;
  linuxPlatform(const linuxPlatform&) = delete;
  linuxPlatform& operator=(const linuxPlatform&) = delete;

  /// For the program's end: gives up the clipboard (its text is lost, as
  /// when any owner ends) and the AT-SPI session.
  void shutdown();

  Status ActivateApp(const Context& ctx, std::string_view name) override;
  Result<std::vector<WinInfo>> AppWindows(const Context& ctx,
                                          int64_t pid) override;
  Result<std::vector<AppInfo>> Apps(const Context& ctx) override;
  Status Click(const Context& ctx, int64_t x, int64_t y,
               std::string_view button, int64_t clicks) override;
  Result<std::string> ClipboardGet(const Context& ctx) override;
  Status ClipboardSet(const Context& ctx, std::string_view text) override;
  Result<std::vector<Display>> Displays(const Context& ctx) override;
  Status Drag(const Context& ctx, int64_t fromX, int64_t fromY, int64_t toX,
              int64_t toY) override;
  Result<NodeList> DumpElements(const Context& ctx, int64_t pid,
                                int64_t maxDepth) override;
  Result<ElemActionResult> ElementAction(const Context& ctx, int64_t pid,
                                         std::string_view path,
                                         std::string_view role,
                                         std::string_view name,
                                         std::string_view action,
                                         std::string_view value) override;
  Status Key(const Context& ctx, std::string_view combo) override;
  Result<ScreenDims> ScreenSize(const Context& ctx,
                                std::optional<int64_t> display) override;
  Result<std::string> Screenshot(const Context& ctx,
                                 std::optional<int64_t> display) override;
  Result<std::string> ScreenshotWindow(const Context& ctx,
                                       int64_t windowID) override;
  Status Scroll(const Context& ctx, int64_t x, int64_t y, bool hasPos,
                std::string_view direction, int64_t amount) override;
  Status Type(const Context& ctx, std::string_view text) override;

 private:
  // Whether a process of that name shows a window on the accessibility
  // bus: false when the bus cannot be reached (apps.cpp).
  Result<bool> showsWindowOnBus(const Context& ctx, std::string_view name);
  // Opens the AT-SPI session on first use and readies it for this call;
  // the caller holds atspiMu_ (elements.cpp).
  Status readyAtspi(const Context& ctx);

  // The clipboard text lives as long as its owner: a thread with its own X
  // connection, started by the first ClipboardSet (clipboard.cpp).
  std::mutex clipboardMu_;
  std::unique_ptr<x11::ClipboardOwner> clipboard_;
  // libatspi is not thread-safe: one session, one call at a time
  // (elements.cpp).
  std::mutex atspiMu_;
  std::unique_ptr<atspi::Session> atspi_;
  // Keyboard input of two calls must not interleave: the spare keycodes
  // one call remaps are not the other's (keyboard.cpp).
  std::mutex keyboardMu_;
};

}  // namespace oxel::computer
