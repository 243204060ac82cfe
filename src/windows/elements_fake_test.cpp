// DumpElements and ElementAction against the fake interpreter.
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "windows/fakedesktop_test.h"

namespace oxel::computer {
namespace {

using namespace fakedesktop;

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

}  // namespace
}  // namespace oxel::computer
