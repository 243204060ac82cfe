// Test double of the desktop: every operation answers from a prepared
// result and records its call with the arguments, in order. Thread-safe.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "computer/platform.h"
#include "base/format.h"

namespace oxel::computer {

class FakePlatform final : public platform {
 public:
  // Prepared answers; tests set them before the calls.
  Status activateApp;
  Result<std::vector<WinInfo>> appWindows = std::vector<WinInfo>{};
  Result<std::vector<AppInfo>> apps = std::vector<AppInfo>{};
  Status click;
  Result<std::string> clipboardGet = std::string();
  Status clipboardSet;
  Result<std::vector<Display>> displays = std::vector<Display>{};
  Status drag;
  Result<NodeList> dumpElements = NodeList{};
  // Answers of ElementAction by action word; a word not listed fails.
  std::map<std::string, Result<ElemActionResult>, std::less<>> elementAction;
  Status key;
  Result<ScreenDims> screenSize = ScreenDims{};
  Result<std::string> screenshot = std::string();
  Result<std::string> screenshotWindow = std::string();
  Status scroll;
  Status type;

  /// Every call so far, each as `Op(arg, ...)` with texts quoted.
  std::vector<std::string> calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }

  /// The deadline of the context each call received, in call order.
  std::vector<std::optional<Clock::time_point>> deadlines() const {
    std::lock_guard lock(mu_);
    return deadlines_;
  }

  /// Adds an entry to the call log (tests log their pauses here too).
  void log(std::string entry) { record(nullptr, std::move(entry)); }

  Status ActivateApp(const Context& ctx, std::string_view name) override {
    record(&ctx, cat("ActivateApp(", quote(name), ")"));
    return activateApp;
  }
  Result<std::vector<WinInfo>> AppWindows(const Context& ctx,
                                          int64_t pid) override {
    record(&ctx, cat("AppWindows(", pid, ")"));
    return appWindows;
  }
  Result<std::vector<AppInfo>> Apps(const Context& ctx) override {
    record(&ctx, "Apps()");
    return apps;
  }
  Status Click(const Context& ctx, int64_t x, int64_t y,
               std::string_view button, int64_t clicks) override {
    record(&ctx, cat("Click(", x, ", ", y, ", ", quote(button), ", ", clicks,
                     ")"));
    return click;
  }
  Result<std::string> ClipboardGet(const Context& ctx) override {
    record(&ctx, "ClipboardGet()");
    return clipboardGet;
  }
  Status ClipboardSet(const Context& ctx, std::string_view text) override {
    record(&ctx, cat("ClipboardSet(", quote(text), ")"));
    return clipboardSet;
  }
  Result<std::vector<Display>> Displays(const Context& ctx) override {
    record(&ctx, "Displays()");
    return displays;
  }
  Status Drag(const Context& ctx, int64_t fromX, int64_t fromY, int64_t toX,
              int64_t toY) override {
    record(&ctx, cat("Drag(", fromX, ", ", fromY, ", ", toX, ", ", toY, ")"));
    return drag;
  }
  Result<NodeList> DumpElements(const Context& ctx, int64_t pid,
                                int64_t maxDepth) override {
    record(&ctx, cat("DumpElements(", pid, ", ", maxDepth, ")"));
    return dumpElements;
  }
  Result<ElemActionResult> ElementAction(const Context& ctx, int64_t pid,
                                         std::string_view path,
                                         std::string_view role,
                                         std::string_view name,
                                         std::string_view action,
                                         std::string_view value) override {
    record(&ctx, cat("ElementAction(", pid, ", ", quote(path), ", ",
                     quote(role), ", ", quote(name), ", ", quote(action), ", ",
                     quote(value), ")"));
    std::lock_guard lock(mu_);
    auto it = elementAction.find(action);
    if (it == elementAction.end()) return fail(cat("fake: no answer for ", action));
    return it->second;
  }
  Status Key(const Context& ctx, std::string_view combo) override {
    record(&ctx, cat("Key(", quote(combo), ")"));
    return key;
  }
  Result<ScreenDims> ScreenSize(const Context& ctx,
                                std::optional<int64_t> display) override {
    record(&ctx, cat("ScreenSize(", optText(display), ")"));
    return screenSize;
  }
  Result<std::string> Screenshot(const Context& ctx,
                                 std::optional<int64_t> display) override {
    record(&ctx, cat("Screenshot(", optText(display), ")"));
    return screenshot;
  }
  Result<std::string> ScreenshotWindow(const Context& ctx,
                                       int64_t windowID) override {
    record(&ctx, cat("ScreenshotWindow(", windowID, ")"));
    return screenshotWindow;
  }
  Status Scroll(const Context& ctx, int64_t x, int64_t y, bool hasPos,
                std::string_view direction, int64_t amount) override {
    record(&ctx, cat("Scroll(", x, ", ", y, ", ", hasPos ? "true" : "false",
                     ", ", quote(direction), ", ", amount, ")"));
    return scroll;
  }
  Status Type(const Context& ctx, std::string_view text) override {
    record(&ctx, cat("Type(", quote(text), ")"));
    return type;
  }

 private:
  static std::string optText(std::optional<int64_t> v) {
    return v ? std::to_string(*v) : std::string("none");
  }

  void record(const Context* ctx, std::string entry) {
    std::lock_guard lock(mu_);
    calls_.push_back(std::move(entry));
    deadlines_.push_back(ctx != nullptr ? ctx->deadline() : std::nullopt);
  }

  mutable std::mutex mu_;
  std::vector<std::string> calls_;
  std::vector<std::optional<Clock::time_point>> deadlines_;
};

}  // namespace oxel::computer
