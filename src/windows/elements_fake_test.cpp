// dumpElements and the element operations against the fake interpreter.
#include <gtest/gtest.h>

#include <map>

#include "computer/desktop_rules.h"
#include "windows/fakedesktop_test.h"

namespace oxel::computer {
namespace {

using namespace fakedesktop;

const DumpLimits kDefault = dumpLimits(0);

TEST_F(FakeDesktop, WindowsAgreeWithTheDumpHeaders) {
  auto w = p_.appWindows(ctx_, 4242);
  ASSERT_TRUE(w.has_value()) << w.error().message();
  ASSERT_EQ(w->size(), 2u);
  EXPECT_EQ((*w)[0], (WindowInfo{.id = 1001, .pid = 4242, .title = "无标题 - 记事本", .x = 10,
                                 .y = 20, .w = 300, .h = 200, .main = true}));
  EXPECT_EQ((*w)[1].title, "a b c");
  auto d = p_.dumpElements(ctx_, 4242, kDefault);
  ASSERT_TRUE(d.has_value());
  std::vector<int64_t> headers;
  for (const auto& n : *d) {
    if (n->depth == 0) headers.push_back(n->windowId);
  }
  EXPECT_EQ(headers, (std::vector<int64_t>{(*w)[0].id, (*w)[1].id}));
  EXPECT_TRUE(p_.appWindows(ctx_, 999)->empty());
}

TEST_F(FakeDesktop, DumpRowsDepthAndPaths) {
  auto d = p_.dumpElements(ctx_, 4242, {.maxDepth = 2, .maxRows = kMaxRows});
  ASSERT_TRUE(d.has_value()) << d.error().message();
  std::vector<std::string> rows;
  for (const auto& n : *d) rows.push_back(cat(n->depth, " ", n->path, " ", n->role));
  EXPECT_EQ(rows, (std::vector<std::string>{"0 1 Window", "1 1 Window", "2 1.1 Edit",
                                            "2 1.2 Button", "2 1.3 Text", "2 1.4 Button",
                                            "2 1.5 Edit", "2 1.6 Text", "0 2 Window",
                                            "1 2 Window"}));
  EXPECT_EQ((*d)[2]->value, "它's");
  EXPECT_EQ((*d)[3]->desc, "Save it");
  EXPECT_EQ(*(*d)[7], (Node{.depth = 2, .path = "1.6", .role = "Text", .name = "norect"}));
}

struct LimitCase {
  std::string name;
  DumpLimits limits;
  size_t rows;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class DumpLimitsTable : public FakeDesktop, public testing::WithParamInterface<LimitCase> {};

// The limits reach the script as they are, and it keeps to them: a depth
// of one is the two rows of each window; a header row counts toward the
// rows.
TEST_P(DumpLimitsTable, ReachTheScript) {
  const LimitCase& c = GetParam();
  auto d = p_.dumpElements(ctx_, 4242, c.limits);
  ASSERT_TRUE(d.has_value()) << d.error().message();
  EXPECT_EQ(d->size(), c.rows);
  EXPECT_EQ(log()[0], (std::vector<std::string>{"run", "dump", "4242",
                                                std::to_string(c.limits.maxDepth),
                                                std::to_string(c.limits.maxRows)}));
}

INSTANTIATE_TEST_SUITE_P(
    Windows, DumpLimitsTable,
    testing::Values(LimitCase{"OneDeep", {.maxDepth = 1, .maxRows = kMaxRows}, 4},
                    LimitCase{"ThreeRows", {.maxDepth = 1, .maxRows = 3}, 3},
                    // The second window's header row is written past the cap.
                    LimitCase{"FiveRows", {.maxDepth = 3, .maxRows = 5}, 6},
                    LimitCase{"Default", dumpLimits(0), 11},
                    LimitCase{"Deepest", dumpLimits(40), 11}),
    [](const auto& info) { return info.param.name; });

TEST_F(FakeDesktop, DumpCapCountsHeadersButNeverDropsThem) {
  std::string s;
  for (int i = 1; i <= 320; ++i) s += cat("elem\t1001\t", i, "\tText\t0\t0\t1\t1\t1\t\tt", i, "\t\t\n");
  writeState(cat("window\t9\t1001\t0\t0\t9\t9\t1\tA\nwindow\t9\t1002\t0\t0\t9\t9\t1\tB\n"
                 "window\t9\t1003\t0\t0\t9\t9\t1\tC\n", s));
  auto d = p_.dumpElements(ctx_, 9, {.maxDepth = 3, .maxRows = kMaxRows});
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->size(), 302u);
  EXPECT_EQ((*d)[299]->path, "1.298");
  EXPECT_EQ((*d)[300]->role, "Window");
  EXPECT_EQ((*d)[300]->depth, 0);
  EXPECT_EQ((*d)[301]->windowId, 1003);
}

TEST_F(FakeDesktop, DumpWithoutWindows) {
  auto d = p_.dumpElements(ctx_, 31337, kDefault);
  ASSERT_FALSE(d.has_value());
  EXPECT_EQ(d.error().message(), "进程 31337 无可读窗口");
  EXPECT_TRUE(d.error().is(ErrorKind::kNotFound));
  addState("fail\tdump\t0\tnothing useful");
  EXPECT_EQ(p_.dumpElements(ctx_, 4242, kDefault).error().message(), "进程 4242 无可读窗口");
}

// A password box's value is never read, in a dump or after a write.
TEST_F(FakeDesktop, DumpLeavesPasswordsOut) {
  addState("elem\t1001\t7\tEdit\t0\t0\t10\t10\t1\tVP\t密码\tsecret\t");
  auto d = p_.dumpElements(ctx_, 4242, kDefault);
  ASSERT_TRUE(d.has_value());
  std::map<std::string, std::string> values;
  for (const auto& n : *d) values[n->path] = n->value;
  EXPECT_EQ(values["1.1"], "它's");
  ASSERT_TRUE(values.contains("1.7"));
  EXPECT_EQ(values["1.7"], "");
}

enum class Op { kPress, kSet, kLocate };

// What an operation answered, as one text: its outcome, or the error's
// kind and message.
std::string answer(WindowsPlatform& p, const Context& ctx, Op op, const ElementRef& e,
                   std::string_view value = "") {
  auto failed = [](const Error& err) {
    for (auto [kind, name] : {std::pair{ErrorKind::kChanged, "changed"},
                              {ErrorKind::kNotFound, "not found"},
                              {ErrorKind::kUnsupported, "unsupported"}}) {
      if (err.is(kind)) return cat(name, ": ", err.message());
    }
    return cat("other: ", err.message());
  };
  if (op == Op::kPress) {
    auto r = p.pressElement(ctx, e);
    if (!r) return failed(r.error());
    return r->pressed ? std::string("pressed") : cat("click ", r->clickAt->x, ",", r->clickAt->y);
  }
  if (op == Op::kSet) {
    auto r = p.setElementValue(ctx, e, value);
    if (!r) return failed(r.error());
    return r->readBack ? cat("read back ", quote(*r->readBack)) : std::string("unreadable");
  }
  auto r = p.locateElement(ctx, e);
  if (!r) return failed(r.error());
  return cat(r->x, ",", r->y);
}

struct OpCase {
  std::string name, path, role, title;
  Op op;
  std::string value;
  std::string want;  // answer()
};

void PrintTo(const OpCase& c, std::ostream* os) { *os << c.name; }

// The standard desktop with elements for the ways of pressing and the
// read-backs: a list item that selects and expands, a check box that
// invokes and toggles, a password box and a field that refuses values.
class ElementOps : public FakeDesktop, public testing::WithParamInterface<OpCase> {
 protected:
  void SetUp() override {
    FakeDesktop::SetUp();
    addState("elem\t1001\t7\tEdit\t0\t0\t10\t10\t1\tVP\t密码\tsecret\t");
    addState("elem\t1001\t8\tEdit\t0\t0\t10\t10\t1\tVR\tclamped\t10\t");
    addState("elem\t1001\t9\tListItem\t0\t0\t10\t10\t1\tES\titem\t\t");
    addState("elem\t1001\t10\tCheckBox\t0\t0\t10\t10\t1\tTI\tcheck\t\t");
  }
};

// Every operation is one script run, whatever its outcome.
TEST_P(ElementOps, Answer) {
  const OpCase& c = GetParam();
  const ElementRef e{.pid = 4242, .path = c.path, .role = c.role, .name = c.title};
  EXPECT_EQ(answer(p_, ctx_, c.op, e, c.value), c.want);
  EXPECT_EQ(logged("run"), std::vector<std::string>{"action"});
}

const std::string kChanged = "changed: 界面已变化：元素签名不符（";

INSTANTIATE_TEST_SUITE_P(
    Windows, ElementOps,
    testing::Values(
        OpCase{"Press", "1.2", "Button", "保存", Op::kPress, "", "pressed"},
        OpCase{"PressIgnoresCase", "1.2", "button", "", Op::kPress, "", "pressed"},
        OpCase{"PressWithoutPatternGivesTheCentre", "1.3", "Text", "status", Op::kPress, "",
               "click 80,200"},
        OpCase{"PressAWindowHeader", "2", "Window", "a b c", Op::kPress, "", "click 100,100"},
        OpCase{"PressSelectsBeforeExpanding", "1.9", "ListItem", "item", Op::kPress, "",
               "pressed"},
        OpCase{"PressInvokesBeforeToggling", "1.10", "CheckBox", "check", Op::kPress, "",
               "pressed"},
        OpCase{"PressFailureIsNoSuccess", "1.4", "Button", "broken", Op::kPress, "",
               "other: powershell: exit status 7（输出: ERR_ACTIONFAILED Exception calling "
               "\"Invoke\" with \"0\" argument(s): \"Operation is not valid due to the current "
               "state of the object.\"）"},
        OpCase{"PressWithoutRectangle", "1.6", "Text", "norect", Op::kPress, "",
               kChanged + "element has no rectangle）"},
        OpCase{"SetValueReadsBack", "1.1", "Edit", "文本编辑器", Op::kSet, "-5",
               "read back \"-5\""},
        OpCase{"SetValueOfAPasswordBox", "1.7", "Edit", "密码", Op::kSet, "hunter2",
               "unreadable"},
        OpCase{"SetValueRefusedByTheApplication", "1.8", "Edit", "clamped", Op::kSet, "99",
               "read back \"10\""},
        OpCase{"SetValueReadOnly", "1.5", "Edit", "readonly", Op::kSet, "x",
               "other: powershell: exit status 7（输出: ERR_ACTIONFAILED Exception calling "
               "\"SetValue\" with \"1\" argument(s): \"Operation is not valid due to the "
               "current state of the object.\"）"},
        OpCase{"SetValueWithoutPattern", "1.2", "Button", "", Op::kSet, "x",
               "unsupported: powershell: exit status 5（输出: ERR_NOACTION no value pattern）"},
        OpCase{"LocateWindow", "2", "Window", "a b c", Op::kLocate, "", "100,100"},
        OpCase{"LocateHalvesToEven", "1.3", "Text", "", Op::kLocate, "", "80,200"},
        OpCase{"LocateWithoutRectangle", "1.6", "Text", "", Op::kLocate, "",
               kChanged + "element has no rectangle）"},
        OpCase{"NameChanged", "1.2", "Button", "取消", Op::kPress, "", kChanged + "name=保存）"},
        OpCase{"RoleChanged", "1.2", "Edit", "", Op::kSet, "x", kChanged + "role=Button）"},
        OpCase{"Gone", "1.20", "Button", "", Op::kLocate, "", kChanged + "element gone）"},
        OpCase{"NoSuchWindow", "3.1", "Button", "", Op::kPress, "", kChanged + "element gone）"},
        OpCase{"BadPath", "1.x", "Button", "", Op::kPress, "", kChanged + "element gone）"}),
    [](const auto& info) { return info.param.name; });

TEST_F(ElementOps, PressTakesTheFirstWayOfTheOrder) {
  for (const std::string path : {"1.2", "1.9", "1.10"}) {
    const std::string role = path == "1.2" ? "Button" : path == "1.9" ? "ListItem" : "CheckBox";
    ASSERT_EQ(answer(p_, ctx_, Op::kPress, {.pid = 4242, .path = path, .role = role}), "pressed");
  }
  std::vector<std::string> ways, orders;
  for (const auto& f : log()) {
    if (f[0] == "press") ways.push_back(f.at(3));
    if (f[0] == "run") orders.push_back(f.at(7));
  }
  EXPECT_EQ(orders, std::vector<std::string>(3, pressOrderArg()));
  EXPECT_EQ(ways, (std::vector<std::string>{"Invoke", "Select", "Invoke"}));
}

TEST_F(FakeDesktop, SetValueReadsHostileTextBackWhole) {
  for (const std::string& v : kHostile) {
    auto r = p_.setElementValue(ctx_, {.pid = 4242, .path = "1.1", .role = "Edit"}, v);
    ASSERT_TRUE(r.has_value()) << v << ": " << r.error().message();
    EXPECT_EQ(r->readBack, v);
  }
  std::vector<std::string> got;
  for (const auto& f : log()) {
    if (f[0] == "setvalue") got.push_back(f.at(3));
  }
  EXPECT_EQ(got, kHostile);
}

// A value too long for a command line travels in a file; its read-back is
// as long.
TEST_F(FakeDesktop, SetValueOfAnyLength) {
  std::string big;
  while (big.size() < 256 * 1024) big += "0123456789 中文\r\n'$(x)`";
  auto r = p_.setElementValue(ctx_, {.pid = 4242, .path = "1.1", .role = "Edit"}, big);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->readBack, big);
  EXPECT_EQ(logged("payload"), std::vector<std::string>{"file"});
}

TEST_F(FakeDesktop, CleanedNamesStayTargetable) {
  const std::string longName = std::string(89, 'x') + "😀tail";
  addState(cat("elem\t1001\t7\tButton\t0\t0\t1\t1\t1\tI\t", longName, "\t\t"));
  addState("elem\t1001\t8\tButton\t0\t0\t1\t1\t1\tI\tline\\nbreak|bar\\ttab\t\t");
  auto d = p_.dumpElements(ctx_, 4242, kDefault);
  ASSERT_TRUE(d.has_value());
  std::map<std::string, std::string> names;
  for (const auto& n : *d) names[n->path] = n->name;
  EXPECT_EQ(names["1.7"], cleanText(longName));
  EXPECT_EQ(names["1.8"], cleanText("line\nbreak|bar\ttab"));
  for (const std::string path : {"1.7", "1.8"}) {
    const ElementRef e{.pid = 4242, .path = path, .role = "Button", .name = names[path]};
    EXPECT_EQ(answer(p_, ctx_, Op::kPress, e), "pressed") << path;
  }
}

TEST_F(FakeDesktop, OperationsOnAProcessWithoutWindows) {
  const ElementRef e{.pid = 31337, .path = "1", .role = "Window"};
  const std::string gone = "not found: 进程 31337 已退出";
  EXPECT_EQ(answer(p_, ctx_, Op::kPress, e), gone);
  EXPECT_EQ(answer(p_, ctx_, Op::kSet, e, "x"), gone);
  EXPECT_EQ(answer(p_, ctx_, Op::kLocate, e), gone);
}

}  // namespace
}  // namespace oxel::computer
