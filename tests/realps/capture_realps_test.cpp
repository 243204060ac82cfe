// Screenshots over the image limits, scaled by the capture scripts in a
// real PowerShell: a display wider than the edge limit, a display of
// noise that no PNG packs under the byte budget, and a window under a
// small edge limit. The program checks what the script wrote.
#include "computer/platform.h"
#include "fixture.h"

namespace oxel::realps {
namespace {

constexpr std::string_view kWideAndNoisy = R"({
  "displays": [
    {"name": "\\\\.\\DISPLAY1", "x": 0, "y": 0, "w": 9000, "h": 50, "primary": true, "color": "#203040"},
    {"name": "\\\\.\\DISPLAY2", "x": 0, "y": 50, "w": 600, "h": 400, "primary": false, "color": "noise"}
  ],
  "cursor": [0, 0],
  "foreground": 1001,
  "windows": [
    {"id": "notepad", "hwnd": 1001, "pid": "$PID:notepad", "type": "Window",
     "name": "Notepad", "rect": [10, 60, 300, 200], "color": "#ffffff", "children": []}
  ]
})";

std::vector<std::string> logged(const std::vector<std::string>& log, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& l : log) {
    if (l.starts_with(prefix)) out.push_back(l);
  }
  return out;
}

TEST_F(RealPs, CapturesOverTheLimitsAreScaledByTheScript) {
  EXPECT_EQ(client_->finish(), 0);
  RealPsWorld::start(kWideAndNoisy);
  client_ = std::make_unique<e2e::McpClient>(testsupport::programUnderTest(),
                                             std::vector<std::string>{"--image-budget", "200000"},
                                             std::chrono::seconds(90));
  // Wider than 8000 pixels: scaled to the edge, one drawing.
  e2e::Reply wide = ok("computer_screenshot", R"({"display":0})");
  ASSERT_EQ(wide.images.size(), 1u) << wide.text;
  EXPECT_EQ(pngSize(e2e::base64Decode(wide.images[0])), std::make_pair(8000u, 44u));
  EXPECT_NE(wide.text.find("图像 8000x44 像素（原图 9000x50 超出截图大小上限，已缩小），像素坐标先"
                           "x 乘 1.1250、y 乘 1.1364 还原为原图像素"),
            std::string::npos)
      << wide.text;
  EXPECT_EQ(logged(world_->log(), "drawing draw"),
            std::vector<std::string>{"drawing draw 9000 50 8000 44 HighQualityBilinear HighQuality"});

  // Noise: shrunk until the PNG's base64 fits the budget.
  world_->clearLog();
  e2e::Reply noisy = ok("computer_screenshot", R"({"display":1})");
  ASSERT_EQ(noisy.images.size(), 1u) << noisy.text;
  EXPECT_LE(noisy.images[0].size(), 200'000u);
  const auto [w, h] = pngSize(e2e::base64Decode(noisy.images[0]));
  EXPECT_LT(w, 600u);
  EXPECT_NEAR(double(w) / h, 1.5, 0.02);
  EXPECT_NE(noisy.text.find("（原图 600x400 超出截图大小上限，已缩小）"), std::string::npos)
      << noisy.text;
  EXPECT_GE(logged(world_->log(), "drawing draw").size(), 1u);

  // A window that fits comes back as it was captured, caption as ever.
  world_->clearLog();
  e2e::Reply win = ok("computer_screenshot", R"({"window_id":1001})");
  ASSERT_EQ(win.images.size(), 1u);
  EXPECT_EQ(pngSize(e2e::base64Decode(win.images[0])), std::make_pair(300u, 200u));
  EXPECT_NE(win.text.find("；图像 300x200 像素，像素坐标按 scale 换算"), std::string::npos)
      << win.text;
  EXPECT_TRUE(logged(world_->log(), "drawing draw").empty());

  // The same window under a small edge limit.
  EXPECT_EQ(client_->finish(), 0);
  client_ = std::make_unique<e2e::McpClient>(testsupport::programUnderTest(),
                                             std::vector<std::string>{"--image-max-edge=128"},
                                             std::chrono::seconds(90));
  e2e::Reply small = ok("computer_screenshot", R"({"window_id":1001})");
  ASSERT_EQ(small.images.size(), 1u);
  EXPECT_EQ(pngSize(e2e::base64Decode(small.images[0])), std::make_pair(128u, 85u));
  EXPECT_NE(small.text.find("（原图 300x200 超出截图大小上限，已缩小）"), std::string::npos)
      << small.text;
}

}  // namespace
}  // namespace oxel::realps
