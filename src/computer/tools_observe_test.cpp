#include <gtest/gtest.h>

#include <thread>

#include "computer/tool_harness.h"

namespace oxel::computer {
namespace {

using Calls = std::vector<std::string>;

// A PNG signature and header chunk giving the size.
std::string png(uint32_t w, uint32_t h) {
  std::string b = "\x89PNG\r\n\x1a\n";
  b += std::string("\0\0\0\x0d", 4) + "IHDR";
  for (uint32_t v : {w, h}) {
    for (int s = 24; s >= 0; s -= 8) b += static_cast<char>((v >> s) & 0xFF);
  }
  return b + "rest";
}

std::string image(const std::string& bytes) {
  return "image/png:" + mcp::base64(bytes);
}

// ---- computer_list_displays ----

class ListDisplays : public testing::TestWithParam<ToolCase> {};
TEST_P(ListDisplays, Answers) { runCase("computer_list_displays", GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Table, ListDisplays,
    testing::Values(
        ToolCase{"mainMarkBeforeName", "{}",
                 [](Harness& h) {
                   h.p.answers.displays = std::vector<Display>{
                       {.index = 0, .x = 0, .y = 0, .w = 1920, .h = 1080},
                       {.index = 1, .name = R"(\\.\DISPLAY2)", .x = -1280,
                        .y = -24, .w = 1280, .h = 1024, .main = true,
                        .scale = 2}};
                 },
                 ok("#0 x=0 y=0 w=1920 h=1080 scale=1\n"
                    "#1 x=-1280 y=-24 w=1280 h=1024 scale=2 [主屏] "
                    R"(name=\\.\DISPLAY2)"),
                 Calls{"Displays()"}},
        ToolCase{"emptyListEmptyText", "{}", nullptr, ok(""),
                 Calls{"Displays()"}},
        ToolCase{"argumentsNotRead", "[1,2]", nullptr, ok(""),
                 Calls{"Displays()"}},
        ToolCase{"extremes", "{}",
                 [](Harness& h) {
                   h.p.answers.displays = std::vector<Display>{
                       {.index = INT64_MIN, .x = INT64_MAX, .y = INT64_MIN,
                        .w = INT64_MAX, .h = INT64_MAX, .scale = INT64_MIN}};
                 },
                 ok("#-9223372036854775808 x=9223372036854775807 "
                    "y=-9223372036854775808 w=9223372036854775807 "
                    "h=9223372036854775807 scale=-9223372036854775808"),
                 Calls{"Displays()"}},
        ToolCase{"errorUnchanged", "{}",
                 [](Harness& h) { h.p.answers.displays = fail("枚举显示器失败"); },
                 err("枚举显示器失败"), Calls{"Displays()"}}),
    caseName);

// ---- computer_list_apps ----

class ListApps : public testing::TestWithParam<ToolCase> {};
TEST_P(ListApps, Answers) { runCase("computer_list_apps", GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Table, ListApps,
    testing::Values(
        ToolCase{"linesInListOrder", "{}",
                 [](Harness& h) {
                   h.p.answers.apps = std::vector<AppInfo>{
                       {.pid = 7, .name = "记事本"},
                       {.pid = 8, .name = "a\"b\\c", .frontmost = true},
                       {.pid = 9, .name = "Safari", .bundleId = "com.apple.Safari",
                        .frontmost = true}};
                 },
                 ok("pid=7 \"记事本\"\n"
                    "pid=8 \"a\\\"b\\\\c\" [前台]\n"
                    "pid=9 \"Safari\" bundle=com.apple.Safari [前台]"),
                 Calls{"Apps()"}},
        ToolCase{"emptyList", "{}", nullptr, ok("(无 GUI 应用)"),
                 Calls{"Apps()"}},
        ToolCase{"argumentsNotRead", "\"x\"", nullptr, ok("(无 GUI 应用)"),
                 Calls{"Apps()"}},
        ToolCase{"errorUnchanged", "{}",
                 [](Harness& h) { h.p.answers.apps = fail("Get-Process 失败"); },
                 err("Get-Process 失败"), Calls{"Apps()"}}),
    caseName);

// ---- computer_get_app_state ----

const std::vector<AppInfo> kApps = {{.pid = 42, .name = "记事本", .frontmost = true},
                                    {.pid = 43, .name = "Code"}};

void appsAndDump(Harness& h) {
  h.p.answers.apps = kApps;
  h.p.answers.dumpElements = NodeList{
      std::make_shared<const Node>(Node{.depth = 0, .path = "1", .role = "Window",
                                        .name = "无标题", .x = 1, .y = 2, .w = 3,
                                        .h = 4, .windowId = 99}),
      std::make_shared<const Node>(Node{.depth = 1, .path = "1", .role = "Window"})};
}

void nothingStored(Harness& h) { EXPECT_EQ(h.store.get(kS1), nullptr); }

void storedAs(Harness& h, int64_t pid, const std::string& app) {
  StatePtr s = h.store.get(kS1);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->pid, pid);
  EXPECT_EQ(s->app, app);
  EXPECT_EQ(s->nodes.size(), 2u);
}

const std::string kRendered =
    "state_id=s1718000000-1 app=\"记事本\" pid=42 元素数=2\n"
    "格式: [索引] 角色 \"名称\" =值 (x,y,w,h) ✗禁用；动作工具传 state_id+index "
    "定位元素\n"
    "窗口:\n"
    "[0] Window \"无标题\" (1,2 3x4) window_id=99\n"
    "  [1] Window";

class GetAppState : public testing::TestWithParam<ToolCase> {};
TEST_P(GetAppState, Answers) { runCase("computer_get_app_state", GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Table, GetAppState,
    testing::Values(
        ToolCase{"frontmostByDefault", "{}", appsAndDump, ok(kRendered),
                 Calls{"Apps()", "DumpElements(42, 10, 300)"},
                 [](Harness& h) { storedAs(h, 42, "记事本"); }},
        ToolCase{"byNameWithDepth", R"({"app":"code","max_depth":5})",
                 appsAndDump,
                 ok("state_id=s1718000000-1 app=\"Code\" pid=43 元素数=2\n" +
                    kRendered.substr(kRendered.find("格式"))),
                 Calls{"Apps()", "DumpElements(43, 5, 300)"},
                 [](Harness& h) { storedAs(h, 43, "Code"); }},
        ToolCase{"keysInCapitals", R"({"APP":"43","MAX_DEPTH":-3})", appsAndDump,
                 ok("state_id=s1718000000-1 app=\"Code\" pid=43 元素数=2\n" +
                    kRendered.substr(kRendered.find("格式"))),
                 Calls{"Apps()", "DumpElements(43, 10, 300)"}},
        ToolCase{"depthAboveTheMostCapped", R"({"max_depth":99})", appsAndDump,
                 ok(kRendered), Calls{"Apps()", "DumpElements(42, 15, 300)"}},
        ToolCase{"depthExtremeResolvedToTheDefault", R"({"max_depth":-9223372036854775808})",
                 appsAndDump, ok(kRendered),
                 Calls{"Apps()", "DumpElements(42, 10, 300)"}},
        ToolCase{"depthWithFractionFails", R"({"max_depth":5.0})", appsAndDump,
                 err("argument \"max_depth\" must be a 64-bit integer, not 5.0"),
                 Calls{}, nothingStored},
        ToolCase{"appAsNumberFails", R"({"app":123})", appsAndDump,
                 err("argument \"app\" must be a string, not 123"), Calls{},
                 nothingStored},
        ToolCase{"digitsAsTextArePid", R"({"app":"123"})", appsAndDump,
                 err("pid=123 的应用未在运行（computer_list_apps 查询）"),
                 Calls{"Apps()"}, nothingStored},
        ToolCase{"appsFails", "{}", [](Harness& h) { h.p.answers.apps = fail("超时"); },
                 err("超时"), Calls{"Apps()"}, nothingStored},
        ToolCase{"dumpFails", "{}",
                 [](Harness& h) {
                   appsAndDump(h);
                   h.p.answers.dumpElements = fail("UIA 失败");
                 },
                 err("UIA 失败"), Calls{"Apps()", "DumpElements(42, 10, 300)"},
                 nothingStored},
        ToolCase{"emptyDump", "null",
                 [](Harness& h) { h.p.answers.apps = kApps; },
                 ok("state_id=s1718000000-1 app=\"记事本\" pid=42 元素数=0\n"
                    "格式: [索引] 角色 \"名称\" =值 (x,y,w,h) ✗禁用；动作工具传 "
                    "state_id+index 定位元素"),
                 Calls{"Apps()", "DumpElements(42, 10, 300)"}}),
    caseName);

TEST(GetAppStateStore, EachCallAddsASnapshot) {
  Harness h;
  appsAndDump(h);
  h.call("computer_get_app_state", "{}");
  Reply second = h.call("computer_get_app_state", "{}");
  EXPECT_EQ(second.items.at(0).substr(0, 23), "state_id=s1718000000-2 ");
  EXPECT_NE(h.store.get("s1718000000-1"), nullptr);
  EXPECT_NE(h.store.get("s1718000000-2"), nullptr);
}

// ---- computer_screenshot ----

const std::vector<Display> kDisplays = {
    {.index = 0, .x = 0, .y = 0, .w = 1920, .h = 1080, .main = true},
    {.index = 1, .x = -1280, .y = -100, .w = 1280, .h = 1024}};

const std::string kPNG = png(640, 480);

// A capture as taken, unscaled.
FittedImage captured(const std::string& bytes, PixelSize size = {640, 480}) {
  return FittedImage{bytes, size, size};
}

void screens(Harness& h) {
  h.p.answers.displays = kDisplays;
  h.p.answers.screenshot = captured(kPNG);
  h.p.answers.screenshotWindow = captured(kPNG);
}

// The default limits as the fake records them.
const std::string kLimits = ", 1000000B/8000px)";

const std::string kSizeNote =
    "；图像 640x480 像素，像素坐标按 scale 换算（÷scale 后加对应原点）";

Reply shot(const std::string& caption) {
  return {false, {caption + kSizeNote, image(kPNG)}};
}

class Screenshot : public testing::TestWithParam<ToolCase> {};
TEST_P(Screenshot, Answers) { runCase("computer_screenshot", GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Table, Screenshot,
    testing::Values(
        ToolCase{"mainDisplayByDefault", "{}", screens,
                 shot("整屏截图 display#0（全局坐标 x=0..1920, y=0..1080）"),
                 Calls{"Displays()", "Screenshot(0" + kLimits}},
        ToolCase{"chosenDisplay", R"({"display":1})", screens,
                 shot("整屏截图 display#1（全局坐标 x=-1280..0, y=-100..924）"),
                 Calls{"Displays()", "Screenshot(1" + kLimits}},
        ToolCase{"window", R"({"window_id":123456})", screens,
                 shot("窗口截图 window_id=123456；坐标原点=窗口左上（全局位置见元素树窗口行）"),
                 Calls{"ScreenshotWindow(123456" + kLimits}},
        ToolCase{"windowZeroCountsAsGiven", R"({"window_id":0,"display":9})",
                 screens,
                 shot("窗口截图 window_id=0；坐标原点=窗口左上（全局位置见元素树窗口行）"),
                 Calls{"ScreenshotWindow(0" + kLimits}},
        ToolCase{"windowIdExtreme", R"({"window_id":-9223372036854775808})",
                 screens,
                 shot("窗口截图 window_id=-9223372036854775808；坐标原点=窗口左上（全局位置见元素树窗口行）"),
                 Calls{"ScreenshotWindow(-9223372036854775808" + kLimits}},
        ToolCase{"unknownDisplay", R"({"display":9})", screens,
                 err("显示器编号 9 不存在（可用 computer_list_displays 查询）"),
                 Calls{"Displays()"}},
        ToolCase{"noDisplays", "{}",
                 [](Harness& h) { h.p.answers.displays = std::vector<Display>{}; },
                 err("未检测到显示器"), Calls{"Displays()"}},
        ToolCase{"displaysFails", "{}",
                 [](Harness& h) { h.p.answers.displays = fail("Screen 失败"); },
                 err("Screen 失败"), Calls{"Displays()"}},
        ToolCase{"screenshotFails", "{}",
                 [](Harness& h) {
                   screens(h);
                   h.p.answers.screenshot = fail("CopyFromScreen 失败");
                 },
                 err("CopyFromScreen 失败"), Calls{"Displays()", "Screenshot(0" + kLimits}},
        ToolCase{"windowFails", R"({"window_id":5})",
                 [](Harness& h) { h.p.answers.screenshotWindow = fail("窗口不存在"); },
                 err("窗口不存在"), Calls{"ScreenshotWindow(5" + kLimits}},
        ToolCase{"unreadableSizeGivesImageAlone", R"({"window_id":5})",
                 [](Harness& h) { h.p.answers.screenshotWindow = captured("notpng"); },
                 Reply{false, {image("notpng")}}, Calls{"ScreenshotWindow(5" + kLimits}},
        ToolCase{"coordinateSumsWrap", "{}",
                 [](Harness& h) {
                   screens(h);
                   h.p.answers.displays = std::vector<Display>{
                       {.index = 3, .x = INT64_MAX, .y = INT64_MIN, .w = 1,
                        .h = -1, .main = true}};
                 },
                 shot("整屏截图 display#3（全局坐标 x=9223372036854775807.."
                      "-9223372036854775808, y=-9223372036854775808.."
                      "9223372036854775807）"),
                 Calls{"Displays()", "Screenshot(3" + kLimits}},
        ToolCase{"scaledDisplaySaysHowPixelsMapBack", "{}",
                 [](Harness& h) {
                   screens(h);
                   h.p.answers.screenshot =
                       FittedImage{kPNG, {640, 480}, {1920, 1440}};
                 },
                 Reply{false,
                       {"整屏截图 display#0（全局坐标 x=0..1920, y=0..1080）"
                        "；图像 640x480 像素（原图 1920x1440 超出截图大小上限，已缩小）"
                        "，像素坐标先乘 3.0000 还原为原图像素，再按 scale 换算"
                        "（÷scale 后加对应原点）",
                        image(kPNG)}},
                 Calls{"Displays()", "Screenshot(0" + kLimits}},
        ToolCase{"scaledWindowWithUnequalRatios", R"({"window_id":7})",
                 [](Harness& h) {
                   h.p.answers.screenshotWindow =
                       FittedImage{kPNG, {640, 480}, {1001, 749}};
                 },
                 Reply{false,
                       {"窗口截图 window_id=7；坐标原点=窗口左上（全局位置见元素树窗口行）"
                        "；图像 640x480 像素（原图 1001x749 超出截图大小上限，已缩小）"
                        "，像素坐标先x 乘 1.5641、y 乘 1.5604 还原为原图像素，再按 scale 换算"
                        "（÷scale 后加对应原点）",
                        image(kPNG)}},
                 Calls{"ScreenshotWindow(7" + kLimits}},
        // The image's own header decides: a back end that says it sent
        // less than it did is not believed.
        ToolCase{"backEndOverEdgeRefused", "{}",
                 [](Harness& h) {
                   screens(h);
                   h.p.answers.screenshot =
                       FittedImage{png(8001, 10), {100, 10}, {100, 10}};
                 },
                 err("截图超出大小上限（8001x10 像素、base64 40 字节；上限 base64 1000000 "
                     "字节、边长 8000 像素）"),
                 Calls{"Displays()", "Screenshot(0" + kLimits}},
        ToolCase{"backEndOverBudgetRefused", R"({"window_id":1})",
                 [](Harness& h) {
                   h.p.answers.screenshotWindow =
                       captured(png(10, 10) + std::string(750'000, 'x'), {10, 10});
                 },
                 err("截图超出大小上限（10x10 像素、base64 1000040 字节；上限 base64 1000000 "
                     "字节、边长 8000 像素）"),
                 Calls{"ScreenshotWindow(1" + kLimits}},
        ToolCase{"unreadableOverBudgetRefused", R"({"window_id":1})",
                 [](Harness& h) {
                   h.p.answers.screenshotWindow = captured(std::string(750'001, 'x'));
                 },
                 err("截图超出大小上限（base64 1000004 字节；上限 base64 1000000 "
                     "字节、边长 8000 像素）"),
                 Calls{"ScreenshotWindow(1" + kLimits}},
        ToolCase{"windowIdAsTextFails", R"({"window_id":"5"})", screens,
                 err("argument \"window_id\" must be a 64-bit integer, not a "
                     "string"),
                 Calls{}}),
    caseName);

// The limits a server was given reach the back end; 0 turns one off.
TEST(ScreenshotLimits, ReachTheBackEndAndBindTheAnswer) {
  Harness h(ImageLimits{.maxBase64 = 20'000, .maxEdge = 0});
  screens(h);
  h.p.answers.screenshot = captured(png(9000, 9000), {9000, 9000});
  Reply r = h.call("computer_screenshot", "{}");
  EXPECT_FALSE(r.isError) << r.items.at(0);
  EXPECT_EQ(h.p.calls(), (Calls{"Displays()", "Screenshot(0, 20000B/0px)"}));

  h.p.answers.screenshot = captured(png(10, 10) + std::string(15'000, 'x'), {10, 10});
  r = h.call("computer_screenshot", "{}");
  ASSERT_TRUE(r.isError);
  EXPECT_EQ(r.items.at(0), "error: 截图超出大小上限（10x10 像素、base64 20040 字节；"
                           "上限 base64 20000 字节）");
}

// ---- computer_screen_size ----

class ScreenSize : public testing::TestWithParam<ToolCase> {};
TEST_P(ScreenSize, Answers) { runCase("computer_screen_size", GetParam()); }

void dims(Harness& h) { h.p.answers.screenSize = ScreenDims{2560, 1440}; }

INSTANTIATE_TEST_SUITE_P(
    Table, ScreenSize,
    testing::Values(
        ToolCase{"mainByDefault", "{}", dims, ok("2560 x 1440"),
                 Calls{"ScreenSize(none)"}},
        ToolCase{"displayZeroIsGiven", R"({"display":0})", dims,
                 ok("2560 x 1440"), Calls{"ScreenSize(0)"}},
        ToolCase{"nullIsNotGiven", R"({"display":null})", dims,
                 ok("2560 x 1440"), Calls{"ScreenSize(none)"}},
        ToolCase{"otherErrorUnchanged", R"({"display":7})",
                 [](Harness& h) { h.p.answers.screenSize = fail("XRandR 失败"); },
                 err("XRandR 失败"), Calls{"ScreenSize(7)"}},
        ToolCase{"noSuchDisplaySaysWhereToLook", R"({"display":7})",
                 [](Harness& h) {
                   h.p.answers.screenSize = fail("显示器编号 7 不存在", ErrorKind::kNotFound);
                 },
                 err("显示器编号 7 不存在（可用 computer_list_displays 查询）"),
                 Calls{"ScreenSize(7)"}},
        ToolCase{"fractionFails", R"({"display":1.5})", dims,
                 err("argument \"display\" must be a 64-bit integer, not 1.5"),
                 Calls{}}),
    caseName);

// ---- computer_wait ----

class Wait : public testing::TestWithParam<ToolCase> {};
TEST_P(Wait, Answers) { runCase("computer_wait", GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Table, Wait,
    testing::Values(
        ToolCase{"missingWaitsOneSecond", "{}", nullptr, ok("已等待 1.0 秒"),
                 Calls{"wait 1000000000ns"}},
        ToolCase{"zero", R"({"seconds":0})", nullptr, ok("已等待 1.0 秒"),
                 Calls{"wait 1000000000ns"}},
        ToolCase{"negative", R"({"seconds":-3})", nullptr, ok("已等待 1.0 秒"),
                 Calls{"wait 1000000000ns"}},
        ToolCase{"belowTheDescribedLowerEnd", R"({"seconds":0.2})", nullptr,
                 ok("已等待 0.2 秒"), Calls{"wait 200000000ns"}},
        ToolCase{"ten", R"({"seconds":10})", nullptr, ok("已等待 10.0 秒"),
                 Calls{"wait 10000000000ns"}},
        ToolCase{"aboveTen", R"({"seconds":12})", nullptr, ok("已等待 10.0 秒"),
                 Calls{"wait 10000000000ns"}},
        ToolCase{"nanosecondsCutTowardZero", R"({"seconds":1.0000000019})",
                 nullptr, ok("已等待 1.0 秒"), Calls{"wait 1000000001ns"}},
        ToolCase{"tinyWaitsNothing", R"({"seconds":1e-10})", nullptr,
                 ok("已等待 0.0 秒"), Calls{"wait 0ns"}},
        ToolCase{"hugeIsTen", R"({"seconds":1e999})", nullptr,
                 ok("已等待 10.0 秒"), Calls{"wait 10000000000ns"}},
        ToolCase{"exponentForm", R"({"SECONDS":25e-1})", nullptr,
                 ok("已等待 2.5 秒"), Calls{"wait 2500000000ns"}},
        ToolCase{"textFailsWithoutWaiting", R"({"seconds":"0.5"})", nullptr,
                 err("argument \"seconds\" must be a number, not a string"),
                 Calls{}}),
    caseName);

// The default registration waits on the call's context for real.
TEST(WaitDefault, WaitsAndEndsWithTheContext) {
  FakePlatform p;
  mcp::Server server("t", "0");
  registerComputerTools(server, p);
  auto call = [&](const Context& ctx, std::string_view args) {
    return Harness::toReply(server.callTool(
        ctx, cat(R"({"name":"computer_wait","arguments":)", args, "}")));
  };
  const auto start = Clock::now();
  EXPECT_EQ(call(Context::background(), R"({"seconds":0.2})"),
            ok("已等待 0.2 秒"));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(200));

  EXPECT_EQ(call(Context::background().withTimeout(std::chrono::milliseconds(20)),
                 R"({"seconds":10})"),
            err("context deadline exceeded"));

  Context cancelled = Context::background().withCancel();
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    cancelled.cancel();
  });
  EXPECT_EQ(call(cancelled, R"({"seconds":10})"), err("context canceled"));
  canceller.join();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)) << "ended early";
}

TEST(ObserveContext, PlatformGetsTheCallsContext) {
  Harness h;
  screens(h);
  const auto deadline = Clock::now() + std::chrono::hours(1);
  h.call("computer_screenshot", "{}", Context::background().withDeadline(deadline));
  const auto seen = h.p.deadlines();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], deadline);
  EXPECT_EQ(seen[1], deadline);
}

}  // namespace
}  // namespace oxel::computer
