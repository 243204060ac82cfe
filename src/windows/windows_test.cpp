// windowsPlatform against the fake interpreter: the scripts are recognised,
// run against a simulated desktop and their output parsed back.
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>

#include <gtest/gtest.h>

#include "computer/platform.h"
#include "windows/pstext.h"
#include "base/format.h"

namespace oxel::computer {
namespace {

namespace fs = std::filesystem;
using Log = std::vector<std::vector<std::string>>;

std::string unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    const char n = s[++i];
    out += n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n;
  }
  return out;
}

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A desktop: two displays, notepad with two windows (one titled with a
// separator and a line break), an element tree, and a launchable program.
constexpr std::string_view kDesktop =
    "display\t0\t-1280\t0\t1280\t1024\t\\\\\\\\.\\\\DISPLAY2\n"
    "display\t1\t0\t0\t640\t480\t\\\\\\\\.\\\\DISPLAY1\n"
    "app\t4242\tnotepad\n"
    "app\t77\tCode\n"
    "window\t4242\t1001\t10\t20\t300\t200\t1\t无标题 - 记事本\n"
    "window\t4242\t1002\t50\t60\t100\t80\t1\ta|b\\nc\n"
    "elem\t1001\t1\tEdit\t10\t40\t300\t150\t1\tV\t文本编辑器\t它's\t\n"
    "elem\t1001\t2\tButton\t10\t190\t40\t20\t1\tI\t保存\t\tSave it\n"
    "elem\t1001\t3\tText\t60\t190\t41\t21\t1\t\tstatus\t\t\n"
    "elem\t1001\t4\tButton\t0\t0\t10\t10\t1\tIF\tbroken\t\t\n"
    "elem\t1001\t5\tEdit\t0\t0\t10\t10\t1\tVF\treadonly\told\t\n"
    "elem\t1001\t6\tText\t0\t0\t-1\t-1\t1\t\tnorect\t\t\n"
    "elem\t1001\t2.1\tImage\t12\t192\t8\t8\t0\t\t\t\t\n"
    "launchable\tcalc\n"
    "foreground\t77\n"
    "clipboard\t\n";

class FakeDesktop : public testing::Test {
 protected:
  void SetUp() override {
    std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(test.begin(), test.end(), '/', '_');  // parameterised names
    dir_ = fs::temp_directory_path() / cat("oxel-windows-test-", ::getpid(), "-", test);
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "tmp");
    state_ = dir_ / "state";
    log_ = dir_ / "log";
    writeState(std::string(kDesktop));
    saved_ = {get("PATH"), get("TMPDIR"), get("OXEL_FAKEPS_STATE"), get("OXEL_FAKEPS_LOG")};
    ::setenv("PATH", cat(OXEL_FAKEPS_DIR, ":", saved_[0].value_or("/usr/bin:/bin")).c_str(), 1);
    ::setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
    ::setenv("OXEL_FAKEPS_STATE", state_.c_str(), 1);
    ::setenv("OXEL_FAKEPS_LOG", log_.c_str(), 1);
  }

  void TearDown() override {
    // No operation leaves a script or an image behind.
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
    const char* names[] = {"PATH", "TMPDIR", "OXEL_FAKEPS_STATE", "OXEL_FAKEPS_LOG"};
    for (int i = 0; i < 4; ++i) {
      if (saved_[i]) ::setenv(names[i], saved_[i]->c_str(), 1); else ::unsetenv(names[i]);
    }
    fs::remove_all(dir_);
  }

  static std::optional<std::string> get(const char* n) {
    const char* v = std::getenv(n);
    return v ? std::optional<std::string>(v) : std::nullopt;
  }

  void writeState(const std::string& s) { std::ofstream(state_, std::ios::binary) << s; }
  void addState(const std::string& line) {
    std::ofstream(state_, std::ios::binary | std::ios::app) << line << "\n";
  }

  Log log() const {
    Log out;
    const std::string text = slurp(log_);
    for (std::string_view line : split(text, "\n")) {
      if (line.empty()) continue;
      std::vector<std::string> f;
      for (std::string_view x : split(line, "\t")) f.push_back(unescape(x));
      out.push_back(std::move(f));
    }
    return out;
  }

  // The logged events of a kind, e.g. every "sendkeys" text.
  std::vector<std::string> logged(std::string_view kind) const {
    std::vector<std::string> v;
    for (const auto& f : log()) {
      if (f[0] == kind) v.push_back(f.size() > 1 ? f[1] : "");
    }
    return v;
  }

  Context ctx_ = Context::background();
  windowsPlatform p_;
  fs::path dir_, state_, log_;
  std::vector<std::optional<std::string>> saved_;
};

TEST_F(FakeDesktop, ClickMovesPausesAndClicks) {
  ASSERT_TRUE(p_.Click(ctx_, -100, 200, "right", 2).has_value());
  EXPECT_EQ(log(), (Log{{"run", "pointer"}, {"move", "-100", "200"}, {"sleep", "60"},
                        {"button", "8"}, {"button", "16"}, {"sleep", "60"},
                        {"button", "8"}, {"button", "16"}, {"sleep", "60"}}));
}

struct RefusedCase {
  std::string name;
  std::function<Status(platform&, const Context&)> call;
  std::string message;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class Refused : public FakeDesktop, public testing::WithParamInterface<RefusedCase> {};

TEST_P(Refused, WithoutRunningAnything) {
  auto st = GetParam().call(p_, ctx_);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(), GetParam().message);
  EXPECT_TRUE(log().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Windows, Refused,
    testing::Values(
        RefusedCase{"UnknownButton", [](platform& p, const Context& c) { return p.Click(c, 1, 1, "Left", 1); },
                    "未知按键 \"Left\"（left/middle/right）"},
        RefusedCase{"TooManyClicks", [](platform& p, const Context& c) { return p.Click(c, 1, 1, "left", 101); },
                    "连击次数 101 超出上限 100"},
        RefusedCase{"MaxClicks", [](platform& p, const Context& c) { return p.Click(c, 1, 1, "", INT64_MAX); },
                    "连击次数 9223372036854775807 超出上限 100"},
        RefusedCase{"ScrollCase", [](platform& p, const Context& c) { return p.Scroll(c, 0, 0, false, "Down", 1); },
                    "未知滚动方向 \"Down\"（up/down）"},
        RefusedCase{"ScrollLeft", [](platform& p, const Context& c) { return p.Scroll(c, 0, 0, false, "left", 1); },
                    "未知滚动方向 \"left\"（up/down）"},
        RefusedCase{"EmptyCombo", [](platform& p, const Context& c) { return p.Key(c, "  "); }, "按键为空"},
        RefusedCase{"WinKey", [](platform& p, const Context& c) { return p.Key(c, "Super+Tab"); },
                    "Windows 下 SendKeys 不支持 Win 键组合（\"Super+Tab\"）"},
        RefusedCase{"WinBeforeUnknownKey", [](platform& p, const Context& c) { return p.Key(c, "win+nokey"); },
                    "Windows 下 SendKeys 不支持 Win 键组合（\"win+nokey\"）"},
        RefusedCase{"SpacedModifier", [](platform& p, const Context& c) { return p.Key(c, "ctrl + c"); },
                    "未知修饰键 \"ctrl \""},
        RefusedCase{"EmptyKey", [](platform& p, const Context& c) { return p.Key(c, "ctrl+"); }, "未知按键 \"\""},
        RefusedCase{"UnknownKey", [](platform& p, const Context& c) { return p.Key(c, "f13"); }, "未知按键 \"f13\""}),
    [](const auto& info) { return info.param.name; });

TEST_F(FakeDesktop, ClickCountsBelowOneMeanOne) {
  ASSERT_TRUE(p_.Click(ctx_, 1, 1, "", INT64_MIN).has_value());
  EXPECT_EQ(logged("button"), (std::vector<std::string>{"2", "4"}));
}

TEST_F(FakeDesktop, DragMakesTwentyFiveSteps) {
  ASSERT_TRUE(p_.Drag(ctx_, 0, 0, 100, -50).has_value());
  Log l = log();
  ASSERT_EQ(l.size(), 1u + 2 + 1 + 25 * 2 + 1);
  EXPECT_EQ(l[1], (std::vector<std::string>{"move", "0", "0"}));
  EXPECT_EQ(l[2], (std::vector<std::string>{"sleep", "80"}));
  EXPECT_EQ(l[3], (std::vector<std::string>{"button", "2"}));
  EXPECT_EQ(l[4], (std::vector<std::string>{"move", "4", "-2"}));
  EXPECT_EQ(l[l.size() - 3], (std::vector<std::string>{"move", "100", "-50"}));
  EXPECT_EQ(l.back(), (std::vector<std::string>{"button", "4"}));
}

TEST_F(FakeDesktop, ScrollSendsOneWheelEvent) {
  ASSERT_TRUE(p_.Scroll(ctx_, 5, 6, true, "down", 3).has_value());
  ASSERT_TRUE(p_.Scroll(ctx_, 5, 6, false, "up", -2).has_value());
  ASSERT_TRUE(p_.Scroll(ctx_, 0, 0, false, "down", INT64_MAX).has_value());
  EXPECT_EQ(logged("wheel"), (std::vector<std::string>{"-360", "120", "120"}));
  EXPECT_EQ(logged("move").size(), 1u);
}

// Hostile free text: every quote kind, PowerShell syntax, SendKeys syntax,
// control characters, Chinese and emoji.
const std::vector<std::string> kHostile = {
    "it's", "‘single’ ‚low‛ quotes", "\"double\" $(Remove-Item C:\\) `n `$x",
    "{}+^%~()", "tab\there\r\nline\nbreak", "中文输入 😀", "'; exit 1; '", "-5", "", "''''",
};

TEST_F(FakeDesktop, TypeDeliversHostileTextAsIs) {
  for (const std::string& t : kHostile) {
    ASSERT_TRUE(p_.Type(ctx_, t).has_value()) << t;
  }
  // The text travels in a file, never through SendKeys or the command line.
  EXPECT_EQ(logged("type"), kHostile);
  EXPECT_TRUE(logged("sendkeys").empty());
}

// No command line carries the text, so its length meets no command-line limit.
TEST_F(FakeDesktop, TypeTakesTextOfAnyLength) {
  std::string big;
  while (big.size() < 2 * 1024 * 1024) big += "{x}+^%~() 中文 ‘q’\n";
  ASSERT_TRUE(p_.Type(ctx_, big).has_value());
  EXPECT_EQ(logged("type"), std::vector<std::string>{big});
}

TEST_F(FakeDesktop, NulNeverReachesAScript) {
  const std::string nul("a\0b", 3);
  const std::string refused = "文本包含 NUL 字符，无法传给脚本";
  auto typed = p_.Type(ctx_, nul);
  ASSERT_FALSE(typed.has_value());
  EXPECT_EQ(typed.error().message(), refused);
  auto clip = p_.ClipboardSet(ctx_, nul);
  ASSERT_FALSE(clip.has_value());
  EXPECT_EQ(clip.error().message(), refused);
  auto set = p_.ElementAction(ctx_, 4242, "1.1", "Edit", "", "set_value", nul);
  ASSERT_FALSE(set.has_value());
  EXPECT_EQ(set.error().message(), refused);
  EXPECT_TRUE(log().empty()) << "a script ran";
}

struct KeyCase {
  std::string combo, sent;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.combo; }

class Keys : public FakeDesktop, public testing::WithParamInterface<KeyCase> {};

TEST_P(Keys, SendsTheCode) {
  auto st = p_.Key(ctx_, GetParam().combo);
  ASSERT_TRUE(st.has_value()) << st.error().message();
  EXPECT_EQ(logged("sendkeys"), std::vector<std::string>{GetParam().sent});
}

INSTANTIATE_TEST_SUITE_P(
    Windows, Keys,
    testing::Values(KeyCase{"Ctrl+Shift+T", "^+t"}, KeyCase{"shift+ctrl+t", "^+t"},
                    KeyCase{"Enter", "{ENTER}"}, KeyCase{"ctrl+space", "^ "},
                    KeyCase{"alt+f4", "%{F4}"}, KeyCase{"F1", "{F1}"}, KeyCase{"f12", "{F12}"},
                    KeyCase{"CTRL+A", "^a"}, KeyCase{"shift+a", "+a"}, KeyCase{"é", "é"},
                    // A single character is that character, even one SendKeys
                    // reads as a key or a modifier.
                    KeyCase{"ctrl+%", "^{%}"}, KeyCase{"'", "'"}, KeyCase{"~", "{~}"},
                    KeyCase{"(", "{(}"}, KeyCase{"shift+{", "+{{}"},
                    KeyCase{"alt+option+control+ctrl+shift+x", "^%+x"}));

TEST_F(FakeDesktop, ClipboardRoundTripsHostileText) {
  for (const std::string& t : kHostile) {
    ASSERT_TRUE(p_.ClipboardSet(ctx_, t).has_value()) << t;
    auto got = p_.ClipboardGet(ctx_);
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_EQ(*got, std::string(trimSpace(t)));
  }
}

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

TEST_F(FakeDesktop, AppsMarkTheForegroundProcess) {
  auto a = p_.Apps(ctx_);
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(*a, (std::vector<AppInfo>{{.PID = 4242, .Name = "notepad"},
                                       {.PID = 77, .Name = "Code", .Frontmost = true}}));
}

TEST_F(FakeDesktop, ActivateFocusesStartsOrFails) {
  ASSERT_TRUE(p_.ActivateApp(ctx_, "NOTEPAD").has_value());
  ASSERT_TRUE(p_.ActivateApp(ctx_, "calc").has_value());
  EXPECT_EQ(logged("activate"), std::vector<std::string>{"4242"});
  EXPECT_EQ(logged("start"), std::vector<std::string>{"calc"});
  EXPECT_TRUE(p_.Apps(ctx_)->at(0).Frontmost);
  auto st = p_.ActivateApp(ctx_, "-nosuch");
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(),
            "无法启动/聚焦应用 \"-nosuch\"（名称见 computer_list_apps，通常为不带 .exe 的进程名）: "
            "powershell: exit status 1（输出: Start-Process : This command cannot be run due "
            "to the error: The system cannot find the file specified.）");
  ASSERT_NE(st.error().cause(), nullptr);
}

TEST_F(FakeDesktop, WindowsAgreeWithTheDumpHeaders) {
  auto w = p_.AppWindows(ctx_, 4242);
  ASSERT_TRUE(w.has_value()) << w.error().message();
  ASSERT_EQ(w->size(), 2u);
  EXPECT_EQ((*w)[0], (WinInfo{.ID = 1001, .PID = 4242, .Title = "无标题 - 记事本", .X = 10,
                              .Y = 20, .W = 300, .H = 200, .Main = true}));
  EXPECT_EQ((*w)[1].Title, "a b c");
  auto d = p_.DumpElements(ctx_, 4242, 0);
  ASSERT_TRUE(d.has_value());
  std::vector<int64_t> headers;
  for (const auto& n : *d) {
    if (n->Depth == 0) headers.push_back(n->WindowID);
  }
  EXPECT_EQ(headers, (std::vector<int64_t>{(*w)[0].ID, (*w)[1].ID}));
  EXPECT_TRUE(p_.AppWindows(ctx_, 999)->empty());
}

TEST_F(FakeDesktop, DumpRowsDepthAndPaths) {
  auto d = p_.DumpElements(ctx_, 4242, 2);
  ASSERT_TRUE(d.has_value()) << d.error().message();
  std::vector<std::string> rows;
  for (const auto& n : *d) rows.push_back(cat(n->Depth, " ", n->Path, " ", n->Role));
  EXPECT_EQ(rows, (std::vector<std::string>{"0 1 Window", "1 1 Window", "2 1.1 Edit",
                                            "2 1.2 Button", "2 1.3 Text", "2 1.4 Button",
                                            "2 1.5 Edit", "2 1.6 Text", "0 2 Window",
                                            "1 2 Window"}));
  EXPECT_EQ((*d)[2]->Value, "它's");
  EXPECT_EQ((*d)[3]->Desc, "Save it");
  EXPECT_EQ(*(*d)[7], (Node{.Depth = 2, .Path = "1.6", .Role = "Text", .Name = "norect"}));
  EXPECT_EQ(log()[0], (std::vector<std::string>{"run", "dump", "4242", "2", "300"}));
}

TEST_F(FakeDesktop, DumpDepthIsBounded) {
  for (int64_t asked : {0, -5, 40, 1, 15}) ASSERT_TRUE(p_.DumpElements(ctx_, 4242, asked));
  std::vector<std::string> depths;
  for (const auto& f : log()) depths.push_back(f.at(3));
  EXPECT_EQ(depths, (std::vector<std::string>{"10", "10", "15", "1", "15"}));
  EXPECT_EQ(p_.DumpElements(ctx_, 4242, 1)->size(), 4u);  // two rows per window
}

TEST_F(FakeDesktop, DumpCapCountsHeadersButNeverDropsThem) {
  std::string s;
  for (int i = 1; i <= 320; ++i) s += cat("elem\t1001\t", i, "\tText\t0\t0\t1\t1\t1\t\tt", i, "\t\t\n");
  writeState(cat("window\t9\t1001\t0\t0\t9\t9\t1\tA\nwindow\t9\t1002\t0\t0\t9\t9\t1\tB\n"
                 "window\t9\t1003\t0\t0\t9\t9\t1\tC\n", s));
  auto d = p_.DumpElements(ctx_, 9, 3);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->size(), 302u);
  EXPECT_EQ((*d)[299]->Path, "1.298");
  EXPECT_EQ((*d)[300]->Role, "Window");
  EXPECT_EQ((*d)[300]->Depth, 0);
  EXPECT_EQ((*d)[301]->WindowID, 1003);
}

TEST_F(FakeDesktop, DumpWithoutWindows) {
  auto d = p_.DumpElements(ctx_, 31337, 0);
  ASSERT_FALSE(d.has_value());
  EXPECT_EQ(d.error().message(), "进程 31337 无可读窗口");
  addState("fail\tdump\t0\tnothing useful");
  EXPECT_EQ(p_.DumpElements(ctx_, 4242, 0).error().message(), "进程 4242 无可读窗口");
}

struct ActionCase {
  std::string name, path, role, title, action, value;
  bool ok;
  std::string text;  // Text (or "x,y" for a position) on success; the message on failure
  ErrorKind kind = ErrorKind::kOther;
};

void PrintTo(const ActionCase& c, std::ostream* os) { *os << c.name; }

class Actions : public FakeDesktop, public testing::WithParamInterface<ActionCase> {};

TEST_P(Actions, Outcome) {
  const ActionCase& c = GetParam();
  auto r = p_.ElementAction(ctx_, 4242, c.path, c.role, c.title, c.action, c.value);
  ASSERT_EQ(r.has_value(), c.ok) << (r ? r->Text : r.error().message());
  if (!c.ok) {
    EXPECT_EQ(r.error().message(), c.text);
    EXPECT_EQ(r.error().is(ErrorKind::kChanged), c.kind == ErrorKind::kChanged);
    return;
  }
  EXPECT_EQ(r->HasPos ? cat(r->X, ",", r->Y) : r->Text, c.text);
  EXPECT_EQ(r->HasPos, std::regex_match(c.text, std::regex(R"(-?\d+,-?\d+)")));
}

const std::string kChangedTail = "）；请重新 computer_get_app_state 观察后再操作";

INSTANTIATE_TEST_SUITE_P(
    Windows, Actions,
    testing::Values(
        ActionCase{"Press", "1.2", "Button", "保存", "press", "", true, "pressed"},
        ActionCase{"PressIgnoresCase", "1.2", "button", "", "press", "", true, "pressed"},
        ActionCase{"PressFallsBackToLocate", "1.3", "Text", "status", "press", "", true, "80,200"},
        ActionCase{"PressFailureIsNoSuccess", "1.4", "Button", "broken", "press", "", false,
                   "powershell: exit status 7（输出: ERR_ACTIONFAILED Operation is not valid "
                   "due to the current state of the object.）"},
        ActionCase{"SetValue", "1.1", "Edit", "文本编辑器", "set_value", "-5", true, "set"},
        ActionCase{"SetValueReadOnly", "1.5", "Edit", "readonly", "set_value", "x", false,
                   "powershell: exit status 7（输出: ERR_ACTIONFAILED Exception calling "
                   "\"SetValue\" with \"1\" argument(s): \"Operation is not valid due to the "
                   "current state of the object.\"）"},
        ActionCase{"SetValueWithoutPattern", "1.2", "Button", "", "set_value", "x", false,
                   "powershell: exit status 5（输出: ERR_NOACTION no value pattern）"},
        ActionCase{"LocateWindow", "2", "Window", "a b c", "locate", "", true, "100,100"},
        ActionCase{"LocateHalvesToEven", "1.3", "Text", "", "locate", "", true, "80,200"},
        ActionCase{"LocateWithoutRectangle", "1.6", "Text", "", "locate", "", false,
                   "powershell: exit status 8（输出: ERR_NORECT element has no rectangle）"},
        ActionCase{"NameChanged", "1.2", "Button", "取消", "press", "", false,
                   "界面已变化：元素签名不符（powershell: exit status 4（输出: ERR_CHANGED "
                   "name=保存）" + kChangedTail, ErrorKind::kChanged},
        ActionCase{"RoleChanged", "1.2", "Edit", "", "press", "", false,
                   "界面已变化：元素签名不符（powershell: exit status 4（输出: ERR_CHANGED "
                   "role=Button）" + kChangedTail, ErrorKind::kChanged},
        ActionCase{"Gone", "1.9", "Button", "", "press", "", false,
                   "界面已变化：元素签名不符（powershell: exit status 4（输出: ERR_CHANGED "
                   "element gone）" + kChangedTail, ErrorKind::kChanged},
        ActionCase{"NoSuchWindow", "3.1", "Button", "", "press", "", false,
                   "界面已变化：元素签名不符（powershell: exit status 4（输出: ERR_CHANGED "
                   "element gone）" + kChangedTail, ErrorKind::kChanged},
        ActionCase{"BadAction", "1.2", "Button", "", "Press", "", false,
                   "powershell: exit status 6（输出: ERR_BADACTION）"}),
    [](const auto& info) { return info.param.name; });

TEST_F(FakeDesktop, PressFallbackRunsLocateSecond) {
  ASSERT_TRUE(p_.ElementAction(ctx_, 4242, "1.3", "Text", "status", "press", ""));
  Log l = log();
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0], (std::vector<std::string>{"run", "action", "4242", "1.3", "Text", "=status", "press", "="}));
  EXPECT_EQ(l[1], (std::vector<std::string>{"run", "action", "4242", "1.3", "Text", "=status", "locate", "="}));
}

TEST_F(FakeDesktop, SetValueWritesFreeTextUnchanged) {
  for (const std::string& v : kHostile) {
    ASSERT_TRUE(p_.ElementAction(ctx_, 4242, "1.1", "Edit", "", "set_value", v)) << v;
  }
  std::vector<std::string> got;
  for (const auto& f : log()) {
    if (f[0] == "setvalue") got.push_back(f.at(3));
  }
  EXPECT_EQ(got, kHostile);
}

TEST_F(FakeDesktop, CleanedNamesStayTargetable) {
  const std::string longName = std::string(89, 'x') + "😀tail";
  addState(cat("elem\t1001\t7\tButton\t0\t0\t1\t1\t1\tI\t", longName, "\t\t"));
  addState("elem\t1001\t8\tButton\t0\t0\t1\t1\t1\tI\tline\\nbreak|bar\\ttab\t\t");
  auto d = p_.DumpElements(ctx_, 4242, 2);
  ASSERT_TRUE(d.has_value());
  std::map<std::string, std::string> names;
  for (const auto& n : *d) names[n->Path] = n->Name;
  EXPECT_EQ(names["1.7"], std::string(89, 'x'));  // a pair is never split
  EXPECT_EQ(names["1.8"], "line break bar tab");
  for (const std::string path : {"1.7", "1.8"}) {
    auto r = p_.ElementAction(ctx_, 4242, path, "Button", names[path], "press", "");
    ASSERT_TRUE(r.has_value()) << path << ": " << r.error().message();
    EXPECT_EQ(r->Text, "pressed");
  }
}

TEST_F(FakeDesktop, ActionOnAProcessWithoutWindows) {
  auto r = p_.ElementAction(ctx_, 31337, "1", "Window", "", "locate", "");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "进程 31337 已退出");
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
