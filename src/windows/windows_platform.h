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
class windowsPlatform final : public platform {
 public:
  explicit windowsPlatform(ScriptMode mode = ScriptMode::kWarm) : scripts_(mode) {}
  /// With a pool of the test's own (a stand-in interpreter, short limits).
  windowsPlatform(ScriptMode mode, InterpreterStarter start, PoolLimits limits)
      : scripts_(mode, std::move(start), limits) {}

  /// The runner, for tests that watch its pool.
  ScriptRunner& scripts() { return scripts_; }

  /// For the program's end: no interpreter start is left under way and the
  /// idle interpreters have ended; later calls run cold.
  void shutdown() { scripts_.shutdown(); }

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
  ScriptRunner scripts_;
};

}  // namespace oxel::computer
