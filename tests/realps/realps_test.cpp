// The fourteen tools through the built program over its standard streams,
// with every script run by a real PowerShell against stand-in Windows
// assemblies (README.md). Checks what the scripts did to the world, not
// only what the program answered.
#include <algorithm>
#include <cstdio>
#include <fstream>

#include "computer/platform.h"
#include "fixture.h"

namespace oxel::realps {
namespace {

using e2e::McpClient;
using e2e::Reply;

bool has(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// The text that "user32 SendInput unicode U down|up" events type, as UTF-8;
// each unit must go down and then up before the next.
std::string typedText(const std::vector<std::string>& events) {
  std::u16string units;
  for (size_t i = 0; i < events.size(); i += 2) {
    std::smatch down, up;
    const std::regex re(R"(user32 SendInput unicode (\d+) (down|up))");
    if (i + 1 >= events.size() || !std::regex_match(events[i], down, re) ||
        !std::regex_match(events[i + 1], up, re) || down[1] != up[1] || down[2] != "down" ||
        up[2] != "up") {
      ADD_FAILURE() << "not a key down and up of one unit at event " << i;
      return "";
    }
    units += static_cast<char16_t>(std::stoi(down[1]));
  }
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size()) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    }
    appendRune(out, c);
  }
  return out;
}

TEST_F(RealPs, Observation) {
  EXPECT_EQ(ok("computer_list_displays", "{}").text,
            "#0 x=0 y=0 w=320 h=200 scale=1 [主屏] name=\\\\.\\DISPLAY1\n"
            "#1 x=320 y=-40 w=160 h=100 scale=1 name=\\\\.\\DISPLAY2");
  EXPECT_EQ(ok("computer_list_apps", "{}").text,
            cat("pid=", world_->pid("notepad"), " \"notepad\" [前台]\npid=",
                world_->pid("WindowsTerminal"), " \"WindowsTerminal\""));
  EXPECT_EQ(ok("computer_screen_size", R"({"display":1})").text, "160 x 100");
  ok("computer_wait", R"({"seconds":0.01})");
  // Every script that reads or uses coordinates switched DPI awareness.
  EXPECT_TRUE(has(world_->log(), "user32 dpi context -4"));

  snapshot("notepad");
  for (const std::string& row :
       {cat("app=\"notepad\" pid=", world_->pid("notepad"), " 元素数=5"),
        std::string("[0] Window \"无标题 - 记事本\" (10,20 300x200) window_id=1001"),
        std::string("    [2] Edit \"文本编辑器\" =\"abc\" (10,40 300x150)"),
        std::string("    [3] Button \"保存\" (10,190 40x20)"),
        std::string("    [4] Text \"status\" (60,190 41x21)")}) {
    EXPECT_NE(rendered_.find(row), std::string::npos) << row << "\n" << rendered_;
  }
}

TEST_F(RealPs, ScreenshotsAreRealPngsOfTheAskedRectangle) {
  Reply d = ok("computer_screenshot", R"({"display":1})");
  ASSERT_EQ(d.images.size(), 1u);
  EXPECT_EQ(pngSize(e2e::base64Decode(d.images[0])), std::make_pair(160u, 100u));
  EXPECT_TRUE(has(world_->log(), "drawing capture 320 -40 160 100")) << d.text;

  world_->clearLog();
  Reply main = ok("computer_screenshot", "{}");
  ASSERT_EQ(main.images.size(), 1u);
  EXPECT_EQ(pngSize(e2e::base64Decode(main.images[0])), std::make_pair(320u, 200u));
  EXPECT_TRUE(has(world_->log(), "drawing capture 0 0 320 200")) << main.text;

  world_->clearLog();
  Reply w = ok("computer_screenshot", R"({"window_id":1001})");
  ASSERT_EQ(w.images.size(), 1u);
  EXPECT_EQ(pngSize(e2e::base64Decode(w.images[0])), std::make_pair(300u, 200u));
  EXPECT_TRUE(has(world_->log(), "drawing capture 10 20 300 200"));
}

TEST_F(RealPs, ClickPressesOrFallsBackToThePointer) {
  const std::string id = snapshot("notepad");
  EXPECT_EQ(ok("computer_click", at(id, 3)).text,
            "已点击元素 [3] Button \"保存\"（可达性 API 直点）");
  EXPECT_EQ(world_->log("uia"), std::vector<std::string>{"uia invoke save"});
  EXPECT_TRUE(world_->log("user32 mouse_event").empty());

  world_->clearLog();
  EXPECT_EQ(ok("computer_click", at(id, 4)).text,
            "已在 元素中心 (80,200) 点击 left ×1（元素 [4]）");
  EXPECT_EQ(world_->log("user32 SetCursorPos"), std::vector<std::string>{"user32 SetCursorPos 80 200"});
  EXPECT_EQ(world_->log("user32 mouse_event"),
            (std::vector<std::string>{"user32 mouse_event 2 0 80 200",
                                      "user32 mouse_event 4 0 80 200"}));

  world_->clearLog();
  ok("computer_click", R"({"x":5,"y":7,"button":"right","clicks":2})");
  EXPECT_EQ(world_->log("user32 mouse_event"),
            (std::vector<std::string>{"user32 mouse_event 8 0 5 7", "user32 mouse_event 16 0 5 7",
                                      "user32 mouse_event 8 0 5 7", "user32 mouse_event 16 0 5 7"}));
}

TEST_F(RealPs, ChangedElementsAreRefusedBeforeAnyAction) {
  const std::string id = snapshot("notepad");
  world_->edit("save", [](json::object& e) { e["name"] = "另存为"; });
  EXPECT_EQ(error("computer_click", at(id, 3)),
            "error: 界面已变化：元素签名不符（name=另存为）；请重新 computer_get_app_state "
            "观察后再操作");
  world_->edit("save", [](json::object& e) { e["type"] = "Hyperlink"; });
  EXPECT_NE(error("computer_click", at(id, 3)).find("元素签名不符（role=Hyperlink）"),
            std::string::npos);
  // The element is gone: the status text moved up into its place.
  world_->edit("notepad", [](json::object& w) { w["children"].as_array().erase(
                                                    w["children"].as_array().begin() + 1); });
  EXPECT_NE(error("computer_click", at(id, 4)).find("元素签名不符（element gone）"),
            std::string::npos);
  EXPECT_TRUE(world_->log("user32 mouse_event").empty());
  EXPECT_TRUE(world_->log("uia").empty());
}

TEST_F(RealPs, ErrorTokensOfTheElementScripts) {
  const std::string id = snapshot("notepad");
  world_->edit("save", [](json::object& e) { e["fault"] = "pattern"; });
  const std::string failed = error("computer_click", at(id, 3));
  EXPECT_NE(failed.find("exit status 7"), std::string::npos) << failed;
  // The interpreter's own wording of the exception, after the token.
  EXPECT_NE(failed.find("ERR_ACTIONFAILED Exception calling \"Invoke\" with \"0\" argument(s): "
                        "\"Operation is not valid due to the current state of the object.\""),
            std::string::npos) << failed;
  EXPECT_TRUE(world_->log("uia").empty());

  EXPECT_NE(error("computer_set_value", at(id, 4, R"(,"value":"v")")).find(
                "exit status 5（输出: ERR_NOACTION no value pattern）"),
            std::string::npos);

  // No pattern and no rectangle: nothing to press and nowhere to click, as
  // of an element no longer showing.
  world_->edit("status", [](json::object& e) { e["rect"] = nullptr; });
  const std::string noRect = error("computer_click", at(id, 4));
  EXPECT_NE(noRect.find("界面已变化：元素签名不符（element has no rectangle）"), std::string::npos)
      << noRect;
  EXPECT_TRUE(world_->log("user32 mouse_event").empty());
}

TEST_F(RealPs, AWindowOutsideUiAutomationCannotBeRead) {
  world_->edit("notepad", [](json::object& w) { w["automation"] = false; });
  EXPECT_EQ(error("computer_get_app_state", R"({"app":"notepad"})"),
            cat("error: 进程 ", world_->pid("notepad"), " 无可读窗口"));
}

TEST_F(RealPs, ProcessesWithoutWindows) {
  const std::string id = snapshot("notepad");
  // The window closed: the action script finds no window of the process.
  json::value w = world_->read();
  w.as_object()["windows"].as_array().erase(w.as_object()["windows"].as_array().begin());
  world_->write(w);
  const std::string gone = error("computer_click", at(id, 3));
  EXPECT_NE(gone.find("已退出"), std::string::npos) << gone;
  EXPECT_NE(error("computer_get_app_state", R"({"app":"notepad"})").find("notepad"),
            std::string::npos);
}

TEST_F(RealPs, SetValueWritesFreeTextExactly) {
  const std::string id = snapshot("notepad");
  // The value read back is the one written, line break and all.
  EXPECT_EQ(ok("computer_set_value", at(id, 2, cat(R"(,"value":)", jsonText(kHostile)))).text,
            cat("已设置元素 [2] Edit 的值为 ", quote(kHostile), "（回读一致）"));
  EXPECT_EQ(world_->find("edit").at("value").as_string(), kHostile);
  EXPECT_EQ(world_->log("uia"), std::vector<std::string>{"uia setvalue edit " + kHostile});

  std::string big;
  while (big.size() < 20 * 1024) big += "0123456789 中文'$(x)`\n";
  EXPECT_NE(ok("computer_set_value", at(id, 2, cat(R"(,"value":)", jsonText(big)))).text.find(
                "（回读一致）"),
            std::string::npos);
  EXPECT_EQ(world_->find("edit").at("value").as_string(), big);
}

// What the element shows after a write decides the answer: the value
// written, another (an edit control that keeps only three characters), or
// none to read (a password box).
TEST_F(RealPs, SetValueAnswersWithWhatTheElementReadsBack) {
  world_->edit("shell", [](json::object& e) { e["maxLength"] = 3; });
  world_->edit("edit", [](json::object& e) { e["password"] = true; });
  const std::string terminal = snapshot("WindowsTerminal");
  EXPECT_EQ(error("computer_set_value", at(terminal, 2, R"(,"value":"abcdef")")),
            "error: 设置未生效：目标值 \"abcdef\"，回读仍为 \"abc\"（应用侧拒绝或钳制了该值）；"
            "终端类界面请改用 computer_type 聚焦+键入");
  EXPECT_EQ(world_->log("uia"), std::vector<std::string>{"uia setvalue shell abc"});
  EXPECT_EQ(ok("computer_set_value", at(terminal, 2, R"(,"value":"xyz")")).text,
            "已设置元素 [2] Document 的值为 \"xyz\"（回读一致）");

  const std::string notepad = snapshot("notepad");
  EXPECT_EQ(ok("computer_set_value", at(notepad, 2, R"(,"value":"hunter2")")).text,
            "已提交设置元素 [2] Edit 的值为 \"hunter2\"，但该元素不回读值，无法确认是否生效");
  EXPECT_EQ(world_->find("edit").at("value").as_string(), "hunter2");
}

TEST_F(RealPs, TypeWritesOrKeysTheText) {
  const std::string id = snapshot("notepad");
  ok("computer_type", at(id, 2, R"(,"text":"-5 ‘x’")"));
  EXPECT_EQ(world_->find("edit").at("value").as_string(), "-5 ‘x’");

  // Into the focus: one Unicode key down and up per UTF-16 unit, so every
  // character SendKeys would read as syntax, and any outside the keyboard
  // layout, arrives as itself.
  world_->clearLog();
  const std::string text = "it's {x} (y) 1+2^3%~ 中文 😀";
  EXPECT_EQ(ok("computer_type", cat(R"({"text":)", jsonText(text), "}")).text,
            cat("已向焦点输入 ", runeCount(text), " 字符"));
  EXPECT_EQ(typedText(world_->log("user32 SendInput")), text);
  EXPECT_TRUE(world_->log("sendkeys").empty());

  std::string big;
  while (big.size() < 20 * 1024) big += "0123456789 中文'$(x)`";
  world_->clearLog();
  ok("computer_type", cat(R"({"text":)", jsonText(big), "}"));
  EXPECT_EQ(typedText(world_->log("user32 SendInput")), big);
}

TEST_F(RealPs, KeysDragAndScroll) {
  EXPECT_EQ(ok("computer_key", R"({"key":"alt+f4"})").text, "已按键 alt+f4");
  EXPECT_EQ(world_->log("sendkeys"), std::vector<std::string>{"sendkeys press alt F4"});
  world_->clearLog();
  ok("computer_key", R"({"key":"ctrl+shift+s"})");
  EXPECT_EQ(world_->log("sendkeys"), std::vector<std::string>{"sendkeys press ctrl+shift s"});

  world_->clearLog();
  EXPECT_EQ(ok("computer_drag", R"({"from_x":10,"from_y":0,"to_x":0,"to_y":0})").text,
            "已拖拽 (10,0) → (0,0)");
  const auto moves = world_->log("user32 SetCursorPos");
  ASSERT_EQ(moves.size(), 26u);
  EXPECT_EQ(moves[3], "user32 SetCursorPos 9 0");
  EXPECT_EQ(moves.back(), "user32 SetCursorPos 0 0");
  EXPECT_EQ(world_->log("user32 mouse_event"),
            (std::vector<std::string>{"user32 mouse_event 2 0 10 0", "user32 mouse_event 4 0 0 0"}));

  const std::string id = snapshot("notepad");
  EXPECT_EQ(ok("computer_scroll", at(id, 2, R"(,"direction":"up","amount":2)")).text,
            "已在 元素 [2] 中心 (160,115) 向 up 滚动 2 行");
  EXPECT_EQ(world_->log("user32 mouse_event"),
            std::vector<std::string>{"user32 mouse_event 2048 240 160 115"});
  world_->clearLog();
  ok("computer_scroll", "{}");
  EXPECT_EQ(world_->log("user32 mouse_event"),
            std::vector<std::string>{"user32 mouse_event 2048 -360 160 115"});
}

TEST_F(RealPs, WindowGuardRefusesAMovedWindow) {
  const std::string id = snapshot("notepad");
  ok("computer_click", cat(R"({"state_id":")", id, R"(","x":100,"y":100})"));
  world_->edit("notepad", [](json::object& w) { w["rect"] = json::array{90, 20, 300, 200}; });
  world_->clearLog();
  error("computer_click", cat(R"({"state_id":")", id, R"(","x":100,"y":100})"));
  EXPECT_TRUE(world_->log("user32 mouse_event").empty());
}

TEST_F(RealPs, ClipboardKeepsTextExactly) {
  EXPECT_EQ(ok("computer_clipboard", R"({"action":"get"})").text, "(剪贴板为空)");
  ok("computer_clipboard", cat(R"({"action":"set","text":)", jsonText(kHostile), "}"));
  EXPECT_EQ(ok("computer_clipboard", R"({"action":"get"})").text, kHostile);
  EXPECT_EQ(world_->log("xclip"), (std::vector<std::string>{"xclip out", "xclip in", "xclip out"}));
}

TEST_F(RealPs, ActivationStartsAProgramByName) {
  // A program of that name on PATH that records its start.
  const fs::path calc = world_->bin() / "calc";
  {
    std::ofstream f(calc);
    f << "#!/bin/sh\nprintf 'calc\\tstarted\\n' >>\"$OXEL_WORLD_LOG\"\n";
  }
  fs::permissions(calc, fs::perms::owner_all);
  EXPECT_EQ(ok("computer_activate_app", R"({"name":"calc"})").text, "已启动/聚焦 calc");
  for (int i = 0; i < 50 && world_->log("calc").empty(); ++i) ::usleep(100'000);
  EXPECT_EQ(world_->log("calc"), std::vector<std::string>{"calc started"});
  // A name that begins with "-" is the program's name, not an option.
  const fs::path dash = world_->bin() / "-dash";
  fs::copy_file(calc, dash);
  ok("computer_activate_app", R"({"name":"-dash"})");
  for (int i = 0; i < 50 && world_->log("calc").size() < 2; ++i) ::usleep(100'000);
  EXPECT_EQ(world_->log("calc").size(), 2u);
}

TEST_F(RealPs, TextsInRowsAreCleaned) {
  world_->edit("notepad", [](json::object& w) { w["name"] = "a|b\nc\td"; });
  world_->edit("status", [](json::object& e) {
    e["name"] = "x|y";
    e["help"] = "line\r\nbreak";
  });
  snapshot("notepad");
  EXPECT_NE(rendered_.find("[0] Window \"a b c d\""), std::string::npos) << rendered_;
  EXPECT_NE(rendered_.find("[4] Text \"x y\""), std::string::npos) << rendered_;
}

// What the interpreter prints for a command of its own, run as the program
// runs it.
std::string interpreterSays(const std::string& command) {
  const std::string line = cat("powershell -NoProfile -NonInteractive -Command '", command, "'");
  FILE* f = ::popen(line.c_str(), "r");
  std::string out;
  char buf[256];
  while (f && std::fgets(buf, sizeof buf, f)) out += buf;
  if (f) ::pclose(f);
  return std::string(trimSpace(out));
}

TEST_F(RealPs, NumbersReadTheSameUnderAGermanCulture) {
  ::setenv("OXEL_PS_CULTURE", "de_DE.UTF-8", 1);
  // The culture did reach the interpreter: it writes a decimal comma.
  ASSERT_EQ(interpreterSays("[cultureinfo]::CurrentCulture.Name+\" \"+(1.5).ToString()"), "de-DE 1,5");
  world_->edit("save", [](json::object& e) { e["rect"] = json::array{10.5, 190.25, 40.5, 20.75}; });
  EXPECT_EQ(ok("computer_list_displays", "{}").text,
            "#0 x=0 y=0 w=320 h=200 scale=1 [主屏] name=\\\\.\\DISPLAY1\n"
            "#1 x=320 y=-40 w=160 h=100 scale=1 name=\\\\.\\DISPLAY2");
  const std::string id = snapshot("notepad");
  EXPECT_NE(rendered_.find("    [3] Button \"保存\" (10,190 40x21)"), std::string::npos) << rendered_;
  world_->edit("save", [](json::object& e) { e["patterns"] = json::array{}; });
  ok("computer_click", at(id, 3));
  EXPECT_EQ(world_->log("user32 SetCursorPos"), std::vector<std::string>{"user32 SetCursorPos 31 201"});
}

// Faults that only a real interpreter shows: each of these failed on the
// scripts before they were mended.

TEST_F(RealPs, AnArgumentOutOfRangeEndsTheScript) {
  // [OxelU]::SetCursorPos(3000000000,0) cannot convert its argument; the
  // click must not then land wherever the pointer is.
  error("computer_click", R"({"x":3000000000,"y":0})");
  EXPECT_TRUE(world_->log("user32 mouse_event").empty());
}

TEST_F(RealPs, AFailedCaptureIsAnError) {
  json::value w = world_->read();
  w.as_object()["faults"] = json::object{{"capture", true}};
  world_->write(w);
  error("computer_screenshot", R"({"display":0})");
  error("computer_screenshot", R"({"window_id":1001})");
}

TEST_F(RealPs, AnElementVanishingMidDumpIsLeftOut) {
  // The status text vanishes as the walker reaches it, and so does the one
  // child of the edit field.
  world_->edit("status", [](json::object& e) { e["fault"] = "navigate"; });
  world_->edit("edit", [](json::object& e) {
    e["children"] = json::array{json::object{{"id", "gone"}, {"type", "Text"}, {"name", "gone"},
                                             {"fault", "navigate"}}};
  });
  snapshot("notepad");
  // The rest of the tree is there once, under its own paths.
  EXPECT_NE(rendered_.find("元素数=4"), std::string::npos) << rendered_;
  EXPECT_NE(rendered_.find("    [2] Edit \"文本编辑器\" =\"abc\" (10,40 300x150)"), std::string::npos)
      << rendered_;
  EXPECT_NE(rendered_.find("    [3] Button \"保存\" (10,190 40x20)"), std::string::npos) << rendered_;
  EXPECT_EQ(rendered_.find("[4]"), std::string::npos) << rendered_;
}

TEST_F(RealPs, LocateNeverAnswersAPointItDoesNotHave) {
  const std::string id = snapshot("notepad");
  world_->edit("status", [](json::object& e) { e["fault"] = "rect"; });
  EXPECT_NE(error("computer_click", at(id, 4)).find("界面已变化"), std::string::npos);
  EXPECT_TRUE(world_->log("user32 mouse_event").empty());
}

TEST_F(RealPs, ARefusedValueWriteIsAFailure) {
  const std::string id = snapshot("notepad");
  world_->edit("edit", [](json::object& e) { e["readOnly"] = true; });
  const std::string e = error("computer_set_value", at(id, 2, R"(,"value":"new")"));
  EXPECT_NE(e.find("ERR_ACTIONFAILED"), std::string::npos) << e;
  EXPECT_EQ(world_->find("edit").at("value").as_string(), "abc");
}

TEST_F(RealPs, TypedTextArrivesAsTheCharactersItIs) {
  ok("computer_type", R"({"text":"a\nb^"})");
  EXPECT_TRUE(world_->log("sendkeys").empty());
  EXPECT_EQ(world_->log("user32 SendInput"),
            (std::vector<std::string>{
                "user32 SendInput unicode 97 down", "user32 SendInput unicode 97 up",
                "user32 SendInput vk 13 down", "user32 SendInput vk 13 up",
                "user32 SendInput unicode 98 down", "user32 SendInput unicode 98 up",
                "user32 SendInput unicode 94 down", "user32 SendInput unicode 94 up"}));
}

TEST_F(RealPs, ASingleCharacterKeyPressesThatCharacter) {
  ok("computer_key", R"({"key":"~"})");
  EXPECT_EQ(world_->log("sendkeys"), std::vector<std::string>{"sendkeys press  ~"});
  world_->clearLog();
  ok("computer_key", R"({"key":"ctrl+%"})");
  EXPECT_EQ(world_->log("sendkeys"), std::vector<std::string>{"sendkeys press ctrl %"});
  ok("computer_key", R"({"key":"("})");
}

TEST_F(RealPs, TheDpiSwitchFallsBackWhenRefused) {
  json::value w = world_->read();
  w.as_object()["faults"] = json::object{{"dpiContext", true}};
  world_->write(w);
  ok("computer_click", R"({"x":1,"y":1})");
  // Every refused switch falls back once: the script's own and, when a warm
  // interpreter starts meanwhile, the one at its start (the two processes'
  // lines may interleave).
  const std::vector<std::string> dpi = world_->log("user32 dpi");
  const auto count = [&](const std::string& line) { return std::ranges::count(dpi, line); };
  EXPECT_GE(count("user32 dpi context -4"), 1);
  EXPECT_EQ(count("user32 dpi context -4"), count("user32 dpi aware"));
  EXPECT_EQ(count("user32 dpi context -4") + count("user32 dpi aware"),
            static_cast<std::ptrdiff_t>(dpi.size()));
}

TEST_F(RealPs, TheHeaderRowOfAPaneWindowCanBeActedOn) {
  world_->edit("notepad", [](json::object& w) { w["type"] = "Pane"; });
  const std::string id = snapshot("notepad");
  ok("computer_click", at(id, 0));
  EXPECT_FALSE(world_->log("user32 mouse_event").empty());
}

TEST_F(RealPs, AnEmptyClipboardWriteClears) {
  ok("computer_clipboard", R"({"action":"set","text":"x"})");
  EXPECT_EQ(ok("computer_clipboard", R"({"action":"set","text":""})").text, "已写入剪贴板");
  EXPECT_TRUE(has(world_->log(), "forms clipboard clear"));
  EXPECT_EQ(world_->clipboard(), "");
  EXPECT_EQ(ok("computer_clipboard", R"({"action":"get"})").text, "(剪贴板为空)");
}

// Texts far beyond a Windows command line travel in a UTF-8 file that the
// script reads; they arrive whole, hostile characters and all.
TEST_F(RealPs, MegabyteTextsArriveWhole) {
  std::string big;
  while (big.size() < 1024 * 1024) big += "{}{}'\"\\\"‘’ 中文\n😀 $(x) `n;";
  const std::string id = snapshot("notepad");
  // The read-back comes as long.
  EXPECT_NE(ok("computer_set_value", at(id, 2, cat(R"(,"value":)", jsonText(big)))).text.find(
                "（回读一致）"),
            std::string::npos);
  EXPECT_EQ(world_->find("edit").at("value").as_string(), big);
  ok("computer_clipboard", cat(R"({"action":"set","text":)", jsonText(big), "}"));
  EXPECT_EQ(world_->clipboard(), big);
}

// Another application's clipboard text is measured before it is printed:
// one over the limit is refused, one at it comes back whole.
TEST_F(RealPs, ClipboardTextsOverTheLimitAreRefused) {
  std::string text(8 << 20, 'x');
  world_->setClipboard(text);
  EXPECT_EQ(ok("computer_clipboard", R"({"action":"get"})").text.size(), text.size());
  world_->setClipboard(text + "y");
  EXPECT_NE(error("computer_clipboard", R"({"action":"get"})").find("剪贴板文本过大"),
            std::string::npos);
}

TEST_F(RealPs, NulNeverReachesAScript) {
  const std::string id = snapshot("notepad");
  EXPECT_NE(error("computer_set_value", at(id, 2, R"(,"value":"a\u0000b")")).find(
                "文本包含 NUL 字符，无法传递"),
            std::string::npos);
  EXPECT_EQ(world_->find("edit").at("value").as_string(), "abc");
}

}  // namespace
}  // namespace oxel::realps
