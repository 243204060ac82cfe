// The Windows back end as the tool layer sees it: the platform interface,
// every operation a PowerShell script. The operations live in the concept
// files (pointer, keyboard, displays, apps, elements).
#pragma once

#include "computer/platform.h"
#include "windows/scriptrun.h"

namespace oxel::computer {

/// The Windows implementation: every operation runs a PowerShell script,
/// in a warm interpreter where it can (ScriptMode). One value serves all
/// calls, concurrent ones included.
class WindowsPlatform final : public Platform {
 public:
  explicit WindowsPlatform(ScriptMode mode = ScriptMode::kWarm) : scripts_(mode) {}
  /// With a pool of the test's own (a stand-in interpreter, short limits).
  WindowsPlatform(ScriptMode mode, InterpreterStarter start, PoolLimits limits)
      : scripts_(mode, std::move(start), limits) {}

  /// The runner, for tests that watch its pool.
  ScriptRunner& scripts() { return scripts_; }

  /// For the program's end: no interpreter start is left under way and the
  /// idle interpreters have ended; later calls run cold.
  void shutdown() { scripts_.shutdown(); }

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
  ScriptRunner scripts_;
};

}  // namespace oxel::computer
