// The Linux back end as the tool layer sees it: the platform interface on
// an X11 desktop, elements through AT-SPI. No scripts and no interpreter:
// every operation calls the libraries directly. The operations live in the
// concept files (pointer, keyboard, displays, capture, apps, clipboard,
// elements).
#pragma once

#include <memory>
#include <mutex>

#include "computer/platform.h"
#include "linux/fetch.h"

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
class LinuxPlatform final : public Platform {
 public:
  /// Fetching the children of elements as `how` says: together unless a
  /// test or benchmark compares with one by one.
  explicit LinuxPlatform(atspi::Fetch how = atspi::Fetch::kTogether);
  ~LinuxPlatform() override;
  LinuxPlatform(const LinuxPlatform&) = delete;
  LinuxPlatform& operator=(const LinuxPlatform&) = delete;

  /// For the program's end: gives up the clipboard (its text is lost, as
  /// when any owner ends) and the AT-SPI session.
  void shutdown();

  Status activateApp(const Context& ctx, std::string_view name) override;
  Result<std::vector<WindowInfo>> appWindows(const Context& ctx,
                                             int64_t pid) override;
  Result<std::vector<AppInfo>> apps(const Context& ctx) override;
  Status click(const Context& ctx, Point at, Button button,
               int64_t clicks) override;
  Result<std::string> clipboardGet(const Context& ctx) override;
  Status clipboardSet(const Context& ctx, std::string_view text) override;
  Result<std::vector<Display>> displays(const Context& ctx) override;
  Status drag(const Context& ctx, Point from, Point to) override;
  Result<NodeList> dumpElements(const Context& ctx, int64_t pid,
                                DumpLimits limits) override;
  Result<PressOutcome> pressElement(const Context& ctx,
                                    const ElementRef& element) override;
  Result<WriteOutcome> setElementValue(const Context& ctx,
                                       const ElementRef& element,
                                       std::string_view value) override;
  Result<Point> locateElement(const Context& ctx,
                              const ElementRef& element) override;
  Status key(const Context& ctx, std::string_view combo) override;
  Result<ScreenDims> screenSize(const Context& ctx,
                                std::optional<int64_t> display) override;
  Result<FittedImage> screenshot(const Context& ctx,
                                 std::optional<int64_t> display,
                                 const ImageLimits& limits) override;
  Result<FittedImage> screenshotWindow(const Context& ctx, int64_t windowId,
                                       const ImageLimits& limits) override;
  Status scroll(const Context& ctx, std::optional<Point> at,
                ScrollDirection direction, int64_t notches) override;
  Status type(const Context& ctx, std::string_view text) override;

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
  const atspi::Fetch fetch_;
  // Keyboard input of two calls must not interleave: the spare keycodes
  // one call remaps are not the other's (keyboard.cpp).
  std::mutex keyboardMu_;
};

}  // namespace oxel::computer
