// Displays, ScreenSize, Screenshot and ScreenshotWindow against the fake
// interpreter.
#include <gtest/gtest.h>

#include "windows/fakedesktop_test.h"

namespace oxel::computer {
namespace {

using namespace fakedesktop;

TEST_F(FakeDesktop, DisplaysSizesAndCaptures) {
  auto d = p_.Displays(ctx_);
  ASSERT_TRUE(d.has_value()) << d.error().message();
  ASSERT_EQ(d->size(), 2u);
  EXPECT_EQ((*d)[0], (Display{.Index = 0, .Name = "\\\\.\\DISPLAY2", .X = -1280, .W = 1280,
                              .H = 1024, .Main = false, .Scale = 1}));
  auto main = p_.ScreenSize(ctx_, std::nullopt);
  ASSERT_TRUE(main.has_value());
  EXPECT_EQ(main->W, 640);
  EXPECT_EQ(p_.ScreenSize(ctx_, 0)->W, 1280);
  EXPECT_EQ(p_.ScreenSize(ctx_, 5).error().message(),
            "显示器编号 5 不存在（可用 computer_list_displays 查询）");

  auto shot = p_.Screenshot(ctx_, 0);
  ASSERT_TRUE(shot.has_value()) << shot.error().message();
  PngSize s = pngSize(*shot);
  EXPECT_TRUE(s.ok);
  EXPECT_EQ(s.W, 1280);
  EXPECT_EQ(s.H, 1024);
  EXPECT_EQ(log().back(), (std::vector<std::string>{"capture", "-1280", "0", "1280", "1024"}));

  auto all = p_.Screenshot(ctx_, std::nullopt);
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(pngSize(*all).W, 1920);
  EXPECT_EQ(logged("run").back(), "capture");  // the virtual screen lists no displays
  EXPECT_FALSE(p_.Screenshot(ctx_, -1).has_value());
}

TEST_F(FakeDesktop, RunnerErrorsPassUnchanged) {
  addState("fail\tdisplays\t1\tboom");
  auto d = p_.Displays(ctx_);
  ASSERT_FALSE(d.has_value());
  EXPECT_EQ(d.error().message(), "powershell: exit status 1（输出: boom）");
  EXPECT_EQ(p_.ScreenSize(ctx_, std::nullopt).error().message(), d.error().message());
  EXPECT_EQ(p_.Screenshot(ctx_, 0).error().message(), d.error().message());
}

TEST_F(FakeDesktop, WindowCapture) {
  auto png = p_.ScreenshotWindow(ctx_, 1002);
  ASSERT_TRUE(png.has_value()) << png.error().message();
  EXPECT_EQ(pngSize(*png).W, 100);
  EXPECT_EQ(pngSize(*png).H, 80);
  EXPECT_EQ(log()[0].at(2), "1002");
  auto none = p_.ScreenshotWindow(ctx_, -7);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message().rfind("open ", 0), 0u) << none.error().message();
}

}  // namespace
}  // namespace oxel::computer
