// displays, screenSize, screenshot and screenshotWindow against the fake
// interpreter.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "windows/displays.h"
#include "windows/fakedesktop_test.h"

namespace oxel::computer {
namespace {

using namespace fakedesktop;

TEST_F(FakeDesktop, DisplaysSizesAndCaptures) {
  auto d = p_.displays(ctx_);
  ASSERT_TRUE(d.has_value()) << d.error().message();
  ASSERT_EQ(d->size(), 2u);
  EXPECT_EQ((*d)[0], (Display{.index = 0, .name = "\\\\.\\DISPLAY2", .x = -1280, .w = 1280,
                              .h = 1024, .main = false, .scale = 1}));
  auto main = p_.screenSize(ctx_, std::nullopt);
  ASSERT_TRUE(main.has_value());
  EXPECT_EQ(main->w, 640);
  EXPECT_EQ(p_.screenSize(ctx_, 0)->w, 1280);
  auto none = p_.screenSize(ctx_, 5);
  ASSERT_FALSE(none.has_value());
  EXPECT_TRUE(none.error().is(ErrorKind::kNotFound)) << none.error().message();

  auto shot = p_.screenshot(ctx_, 0, {});
  ASSERT_TRUE(shot.has_value()) << shot.error().message();
  PngSize s = pngSize(shot->png);
  EXPECT_TRUE(s.ok);
  EXPECT_EQ(s.w, 1280);
  EXPECT_EQ(s.h, 1024);
  EXPECT_EQ(shot->size, (PixelSize{1280, 1024}));
  EXPECT_FALSE(shot->scaled());
  EXPECT_EQ(log().back(), (std::vector<std::string>{"capture", "-1280", "0", "1280", "1024",
                                                    "1280", "1024"}));

  auto all = p_.screenshot(ctx_, std::nullopt, {});
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(pngSize(all->png).w, 1920);
  EXPECT_EQ(logged("run").back(), "capture");  // the virtual screen lists no displays
  EXPECT_FALSE(p_.screenshot(ctx_, -1, {}).has_value());
}

// The limits travel to the script, which scales; the program reads the
// captured size it prints beside the image it wrote.
TEST_F(FakeDesktop, CapturesOverTheLimitsComeBackScaled) {
  struct Case {
    const char* name;
    ImageLimits limits;
  };
  for (const Case& c : {Case{"edge", {.maxBase64 = 0, .maxEdge = 640}},
                        Case{"bytes", {.maxBase64 = 50'000, .maxEdge = 0}}}) {
    SCOPED_TRACE(c.name);
    auto shot = p_.screenshot(ctx_, 0, c.limits);
    ASSERT_TRUE(shot.has_value()) << shot.error().message();
    EXPECT_EQ(shot->source, (PixelSize{1280, 1024}));
    EXPECT_TRUE(shot->scaled());
    EXPECT_EQ(shot->size, (PixelSize{pngSize(shot->png).w, pngSize(shot->png).h}));
    EXPECT_TRUE(fitsLimits(c.limits, shot->size, static_cast<int64_t>(shot->png.size())));
    EXPECT_NEAR(static_cast<double>(shot->size.w) / shot->size.h, 1.25, 0.01);

    auto win = p_.screenshotWindow(ctx_, 1002, {.maxBase64 = 0, .maxEdge = 64});
    ASSERT_TRUE(win.has_value()) << win.error().message();
    EXPECT_EQ(win->source, (PixelSize{100, 80}));
    EXPECT_EQ(win->size, (PixelSize{64, 51}));
  }
  // Under the smallest budget not even one pixel fits the fake's PNGs.
  auto none = p_.screenshot(ctx_, 0, {.maxBase64 = 10, .maxEdge = 0});
  ASSERT_FALSE(none.has_value());
  EXPECT_TRUE(none.error().is(ErrorKind::kTooLarge)) << none.error().message();
}

// A script that wrote an image but printed no size did not run as ours.
TEST(CapturedImage, NeedsTheSizeLineAndNoLargerImage) {
  const std::string png = "\x89PNG\r\n\x1a\n" + std::string("\0\0\0\x0dIHDR", 8) +
                          std::string("\0\0\0\x0a\0\0\0\x05", 8) + "rest";
  auto ok = capturedImage(png, "noise\r\n20 10\r\n");
  ASSERT_TRUE(ok.has_value()) << ok.error().message();
  EXPECT_EQ(ok->size, (PixelSize{10, 5}));
  EXPECT_EQ(ok->source, (PixelSize{20, 10}));
  for (const char* output : {"", "\r\n", "20", "0 0", "x y", "9 5"}) {
    EXPECT_FALSE(capturedImage(png, output).has_value()) << quote(output);
  }
}

TEST_F(FakeDesktop, RunnerErrorsPassUnchanged) {
  addState("fail\tdisplays\t1\tboom");
  auto d = p_.displays(ctx_);
  ASSERT_FALSE(d.has_value());
  EXPECT_EQ(d.error().message(), "powershell: exit status 1（输出: boom）");
  EXPECT_EQ(p_.screenSize(ctx_, std::nullopt).error().message(), d.error().message());
  EXPECT_EQ(p_.screenshot(ctx_, 0, {}).error().message(), d.error().message());
}

TEST_F(FakeDesktop, WindowCapture) {
  auto png = p_.screenshotWindow(ctx_, 1002, {});
  ASSERT_TRUE(png.has_value()) << png.error().message();
  EXPECT_EQ(pngSize(png->png).w, 100);
  EXPECT_EQ(pngSize(png->png).h, 80);
  EXPECT_EQ(log()[0].at(2), "1002");
  // No such window: the script writes nothing into the file made for it.
  auto none = p_.screenshotWindow(ctx_, -7, {});
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message().rfind("read " + (dir_ / "tmp").string() + "/oxel-", 0), 0u)
      << none.error().message();
}

// The file a capture writes into: created before the script runs, empty
// and for this user only; a name taken by a planted link is skipped, so
// the link's target is neither overwritten nor returned.
TEST_F(FakeDesktop, CaptureNeverGoesThroughAPlantedLink) {
  const std::string secret = p_.screenshotWindow(ctx_, 1002, {})->png;
  const std::string image = p_.screenshotWindow(ctx_, 1001, {})->png;
  std::ofstream(dir_ / "secret.png", std::ios::binary) << secret;
  const fs::path link = dir_ / "tmp" / "oxel-computer-1.png";
  const fs::path fresh = dir_ / "tmp" / "oxel-computer-2.png";
  fs::create_symlink(dir_ / "secret.png", link);
  std::vector<fs::path> names = {link, fresh};
  size_t next = 0;
  std::string wroteTo;
  auto got = captureToNewFile(
      [&] { return names.at(next++).string(); },
      [&](const std::string& path) -> Status {
        wroteTo = path;
        struct stat st {};
        EXPECT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(st.st_size, 0);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << image;
        return {};
      });
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(wroteTo, fresh.string());
  EXPECT_EQ(*got, image);
  EXPECT_EQ(slurp(dir_ / "secret.png"), secret);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_FALSE(fs::exists(fs::symlink_status(fresh)));

  // Every name taken: nothing runs.
  bool ran = false;
  auto none = captureToNewFile([&] { return link.string(); },
                               [&](const std::string&) -> Status { ran = true; return {}; });
  EXPECT_FALSE(none.has_value());
  EXPECT_FALSE(ran);
  EXPECT_EQ(slurp(dir_ / "secret.png"), secret);
  fs::remove(link);
}

// What the script leaves must be a PNG; otherwise the capture fails like
// an unreadable file, and the file is gone either way.
TEST_F(FakeDesktop, CaptureReturnsOnlyAPng) {
  struct Case {
    std::string name;
    std::optional<std::string> writes;  // absent: the capture fails
    std::string error;                  // the message's start
  };
  const fs::path file = dir_ / "tmp" / "oxel-computer-9.png";
  const std::string read = "read " + file.string() + ": ";
  for (const Case& c : {Case{"junk", std::string(100, '\x01'), read + "no PNG signature"},
                        Case{"nothing", std::string(), read + "no PNG signature"},
                        Case{"errorText", std::string("A generic error occurred in GDI+."),
                             read + "no PNG signature"},
                        Case{"cutShort", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR"),
                             read + "PNG header cut short"},
                        Case{"scriptFailed", std::nullopt, "boom"}}) {
    SCOPED_TRACE(c.name);
    auto got = captureToNewFile([&] { return file.string(); },
                                [&](const std::string& path) -> Status {
                                  if (!c.writes) return fail("boom");
                                  std::ofstream(path, std::ios::binary) << *c.writes;
                                  return {};
                                });
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message().rfind(c.error, 0), 0u) << got.error().message();
    EXPECT_EQ(got.error().kind(), ErrorKind::kOther);
    EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
  }
}

}  // namespace
}  // namespace oxel::computer
