// WindowsPlatform: displays, screenSize, screenshot and screenshotWindow,
// the capture script builders and the display line parser.
#include "windows/displays.h"

#include "windows/lines.h"
#include "windows/pngcheck.h"
#include "windows/pstext.h"
#include "windows/runner.h"
#include "windows/scriptrun.h"
#include "base/format.h"
#include "base/numbers.h"
#include "windows/windows_platform.h"

namespace oxel::computer {
namespace scripts {

std::string displays() { return build(ps1::kDisplays, "OxelDpi"); }

namespace {

// The fitting function both capture scripts call; its refusal is the
// over-limit one.
std::string captureFit() {
  // The refusal token and exit code come from lines::kTooLarge, so both capture scripts report the
  // over-limit case in the same form.
  return fill(ps1::kCaptureFit,
              {{"tooLarge", lines::kTooLarge.token},
               {"tooLargeCode", cat(lines::kTooLarge.exitCode)}});
}

}  // namespace

std::string screenCapture(std::optional<Rect> rect, std::string_view pngPath,
                          const ImageLimits& limits) {
  // Without a rectangle the script captures the whole virtual screen, which spans every display.
  const std::string bounds =
      rect ? fill(ps1::kCaptureRect, {{"x", cat(rect->x)}, {"y", cat(rect->y)},
                                      {"w", cat(rect->w)}, {"h", cat(rect->h)}})
           : std::string(ps1::kCaptureVirtual);
  // The PNG path is embedded as a single-quoted literal; the two limits go in as plain numbers.
  return build(ps1::kScreenCapture, "OxelDpi",
               {{"fit", captureFit()},
                {"bounds", bounds},
                {"path", psSingleQuote(pngPath)},
                {"maxB64", cat(limits.maxBase64)},
                {"maxEdge", cat(limits.maxEdge)}});
}

std::string_view windowCapture() {
  // Built once and cached. The window, path and limits go as arguments, so the script text never
  // changes between calls.
  static const std::string s =
      build(ps1::kWindowCapture, "OxelWr", {{"fit", captureFit()}});
  return s;
}

std::vector<std::string> windowCaptureArgs(int64_t hwnd, std::string_view pngPath,
                                           const ImageLimits& limits) {
  // Positional order: the script reads window handle, path, base64 limit and edge limit in this
  // order.
  return {std::to_string(hwnd), std::string(pngPath), cat(limits.maxBase64),
          cat(limits.maxEdge)};
}

}  // namespace scripts

namespace {

// A reader of the blank-separated display line: each field may be preceded
// by blanks; the name is the next run of non-blank characters.
class LineScan {
 public:
  explicit LineScan(std::string_view s) : s_(s) {}

  // Takes an optional sign, then digits, and needs no blank after them: "12ab" gives 12 and leaves
  // "ab" for word(). A lone "-" fails as "expected integer".
  Result<int64_t> integer() {
    skipBlanks();
    if (at_ >= s_.size()) return fail("unexpected EOF");
    const size_t start = at_;
    if (s_[at_] == '+' || s_[at_] == '-') ++at_;
    const size_t digits = at_;
    while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') ++at_;
    if (at_ == digits) return fail("expected integer");
    // Sign and digits only by now: the one failure left is the range.
    const auto v = parseInt64(s_.substr(start, at_ - start));
    if (!v) return fail("integer overflow");
    return *v;
  }

  // The name is a single blank-free word; reaching the end first is an error.
  Result<std::string> word() {
    skipBlanks();
    const size_t start = at_;
    while (at_ < s_.size() && !blank(s_[at_])) ++at_;
    if (at_ == start) return fail("unexpected EOF");
    return std::string(s_.substr(start, at_ - start));
  }

 private:
  // The display separator and a tab both count as blanks.
  static bool blank(char c) { return c == lines::kDisplaySep || c == '\t'; }
  void skipBlanks() {
    while (at_ < s_.size() && blank(s_[at_])) ++at_;
  }
  std::string_view s_;
  size_t at_ = 0;
};

// Five integers and a name, for example "1 0 0 1920 1080 D1": primary, at 0,0, 1920x1080. Anything
// after the name is ignored.
Result<Display> scanDisplay(std::string_view line) {
  LineScan scan(line);
  int64_t v[5];  // primary x y w h
  for (int64_t& x : v) {
    auto n = scan.integer();
    if (!n) return fail(n.error());
    x = *n;
  }
  auto name = scan.word();
  if (!name) return fail(name.error());
  // A primary flag other than exactly 1 means not primary; scale is always 1 here, whatever the
  // script printed.
  return Display{.name = std::move(*name), .x = v[1], .y = v[2], .w = v[3],
                 .h = v[4], .main = v[0] == 1, .scale = 1};
}

}  // namespace

Result<std::string> captureToNewFile(
    const std::function<std::string()>& nextName,
    const std::function<Status(const std::string& path)>& capture) {
  // The script writes into a file that is ours already: a name planted in
  // the shared directory beforehand (a link to some other file, say) is
  // never written through nor read back.
  auto created = createFreshFile(nextName, "");
  if (!created) return fail(created.error());
  const std::string& path = *created;
  // Removes the file on every return, including failures; the bytes are already in memory when the
  // success path returns.
  RemoveOnExit cleanup(path);
  if (auto st = capture(path); !st) return fail(st.error());
  auto png = readFile(path);
  if (!png) return fail(png.error());
  // Bytes that fail the PNG check are refused with the path named, rather than handed on as an
  // image.
  if (auto st = checkPng(*png); !st) {
    return fail(Error::wrap(cat("read ", path), st.error()));
  }
  return png;
}

// Fails unless the last output line starts with two positive integers, the size actually captured.
// Then the PNG may be at most that size in each direction.
Result<FittedImage> capturedImage(std::string png, std::string_view output) {
  // The size line is the script's last: whatever came before is not ours.
  std::string_view last = trimSpace(output);
  if (const size_t nl = last.rfind('\n'); nl != std::string_view::npos) {
    last = trimSpace(last.substr(nl + 1));
  }
  LineScan scan(last);
  auto w = scan.integer();
  // The height is read only if the width parsed; otherwise the width's error is reused.
  auto h = w ? scan.integer() : w;
  if (!w || !h || *w <= 0 || *h <= 0) {
    return fail(cat("截图脚本未报告截图尺寸（输出: ", quote(output.substr(0, 200)), "）"));
  }
  const PngSize size = pngSize(png);
  // A capture reported as 1920 1080 accepts a 1280x720 PNG but refuses a 2000x1080 one. A PNG
  // whose size cannot be read is refused outright.
  if (!size.ok || size.w > *w || size.h > *h) {
    return fail(cat("截图脚本写出的图像 ", size.w, "x", size.h, " 大于所截的 ", *w,
                    "x", *h));
  }
  // Both sizes are kept: the image's own size and the captured size it was fitted from.
  return FittedImage{std::move(png), {size.w, size.h}, {*w, *h}};
}

// Unlike the application and window parsers, one unreadable line fails the whole list, naming that
// line.
Result<std::vector<Display>> parseDisplays(std::string_view output) {
  std::vector<Display> out;
  for (std::string_view raw : split(output, "\n")) {
    auto d = scanDisplay(trimSpace(raw));
    if (!d) {
      return fail(Error::withCause(
          cat("解析显示器列表 ", quote(raw), ": ", d.error().message()),
          d.error()));
    }
    // A display's index is its position in the script's output.
    d->index = static_cast<int64_t>(out.size());
    out.push_back(std::move(*d));
  }
  return out;
}

namespace {

std::string pngName() { return tempFile("png"); }

}  // namespace

Result<std::vector<Display>> WindowsPlatform::displays(const Context& ctx) {
  auto out = scripts_.runInline(ctx, scripts::displays());
  if (!out) return fail(out.error());
  return parseDisplays(*out);
}

// Runs the display script afresh on every call; pickDisplay then chooses among the results.
Result<ScreenDims> WindowsPlatform::screenSize(const Context& ctx,
                                               std::optional<int64_t> display) {
  auto all = displays(ctx);
  if (!all) return fail(all.error());
  auto d = pickDisplay(*all, display);
  if (!d) return fail(d.error());
  return ScreenDims{d->w, d->h};
}

Result<FittedImage> WindowsPlatform::screenshot(const Context& ctx,
                                                std::optional<int64_t> display,
                                                const ImageLimits& limits) {
  // Without a display nothing is queried and the rectangle stays empty, which means a
  // virtual-screen capture.
  std::optional<scripts::Rect> rect;
  if (display) {
    auto all = displays(ctx);
    if (!all) return fail(all.error());
    auto d = pickDisplay(*all, display);
    if (!d) return fail(d.error());
    rect = scripts::Rect{d->x, d->y, d->w, d->h};
  }
  std::string output;
  // The callback keeps the script's output in a local, because the size line in it is only checked
  // after the file is read and removed.
  auto png = captureToNewFile(pngName, [&](const std::string& path) -> Status {
    auto r = scripts_.runInline(ctx, scripts::screenCapture(rect, path, limits));
    if (!r) return fail(r.error());
    output = std::move(*r);
    return {};
  });
  if (!png) return fail(png.error());
  // The output is parsed only once the PNG has passed its check.
  return capturedImage(std::move(*png), output);
}

Result<FittedImage> WindowsPlatform::screenshotWindow(const Context& ctx,
                                                      int64_t windowID,
                                                      const ImageLimits& limits) {
  std::string output;
  auto png = captureToNewFile(pngName, [&](const std::string& path) -> Status {
    // The window handle goes in as the first script argument; the path is the fresh file that
    // captureToNewFile created.
    auto r = scripts_.runScriptFile(ctx, kFileLimit, scripts::windowCapture(),
                                    scripts::windowCaptureArgs(windowID, path, limits));
    if (!r) return fail(r.error());
    output = std::move(*r);
    return {};
  });
  if (!png) return fail(png.error());
  return capturedImage(std::move(*png), output);
}

}  // namespace oxel::computer
