/*
 * Parameterized tables check three pointer and text tools: computer_click, computer_type and
 * computer_set_value. runCase runs each ToolCase, which holds JSON arguments, a setup step, the
 * expected reply and the exact ordered call log that the harness's platform must record. Setup
 * steps such as snapWith and typedShows store the standard snapshot and load the answers that
 * element operations give back. The on2/on3, keyboardPath and readBacks helpers spell out the
 * expected log, so a case also fails when an extra call or an out-of-order call happens. A final
 * plain test uses the default registration without the harness and checks that the keyboard pauses
 * take real time even under a cancelled context.
 */
#include <gtest/gtest.h>

#include "computer/state.h"
#include "computer/tool_harness.h"

namespace oxel::computer {
namespace {

using Calls = std::vector<std::string>;

// A Button name longer than 30 code points, so the click reply shows only its first 30 runes
// followed by an ellipsis, as pressNameCutAtThirty builds with firstRunes.
const std::string kButton = "确定确定确定确定确定确定确定确定确定确定确定确定确定确定确定确定确定";
// The state id that elementIn puts into every element-mode case, and that the kAbsent and guard
// messages name.
const std::string kS = kS1;

// The log entry of an element operation on element [2] (or [3]) of the
// standard dump: "press", "locate" or "set" (with the value).
std::string on2(const std::string& op, const std::string& value = "") {
  // The element reference as the platform log prints it: the process id 42 of the standard
  // snapshot, the element's id "1.1", its role and its name. kChanged names the same id.
  const std::string ref = "42, \"1.1\", \"Edit\", \"正文\"";
  // Only "press" and "locate" are matched by name. Any other op, including the "set_value" the
  // tables pass, falls through to the SetElementValue form with the value quoted.
  if (op == "press") return cat("PressElement(", ref, ")");
  if (op == "locate") return cat("LocateElement(", ref, ")");
  // quote escapes the value, so "是\"x" logs with its inner quote escaped, the same as the reply
  // does.
  return cat("SetElementValue(", ref, ", ", quote(value), ")");
}
std::string on3(const std::string& op) {
  // Row [3] is the Button, and its long name is quoted in the log exactly as in row [2]'s
  // reference.
  const std::string ref = cat("42, \"1.2\", \"Button\", ", quote(kButton));
  // Only "press" gives PressElement; any other op logs LocateElement, since row [3] is only
  // pressed in these tables.
  return cat(op == "press" ? "PressElement(" : "LocateElement(", ref, ")");
}

Point at(int64_t x, int64_t y) { return {x, y}; }
// A press that the accessibility API carried out itself, so no mouse click follows.
PressOutcome pressed() { return {.pressed = true}; }
// A press that could not act directly and hands back a point instead. The click tool then clicks
// there, as pressFallsBackToCentre logs Click(250, 260, …) after the press.
PressOutcome clickAt(int64_t x, int64_t y) { return {.clickAt = Point{x, y}}; }
// A write that the element confirms by reading back `v`. The tool compares this with the target,
// for example "5.00" against "5" in confirmedNumerically.
WriteOutcome readBack(std::string v) { return {std::move(v)}; }
// A write with no read-back, which leads to the "cannot confirm" replies rather than to an error.
WriteOutcome unreadable() { return {}; }
// A choice given the option `option`, which then read back as `v`.
WriteOutcome chose(std::string option, std::string v) {
  // readBack is what the element shows after the choice, and chosen is the option that was
  // matched. set_value names that option in its reply and compares it with the read-back, so
  // chose("Banana", "Apple") is reported as a mismatch.
  return {.readBack = std::move(v), .chosen = std::move(option)};
}

// A changed-element error. The tools answer it with kChangedAdvised, which appends the advice to
// observe again, and a wrapped cause keeps its prefix, as "运行脚本: " shows in
// wrappedChangedStopsToo.
const Error kChanged = errChanged("元素 1.1 已不存在");
const std::string kChangedAdvised =
    kChanged.message() + "；请重新 computer_get_app_state 观察后再操作";

// What the element operations answer; those not given fail, so a call the
// case does not expect cannot pass unnoticed.
struct ElementAnswers {
  // Each default is a failure, so a case that sets only .locate makes any press or set call return
  // an error with a "fake:" message instead of passing.
  Result<PressOutcome> press = fail("fake: no press answer");
  Result<WriteOutcome> set = fail("fake: no set answer");
  Result<Point> locate = fail("fake: no locate answer");
};

// A standard snapshot whose elements answer as given.
void answerWith(Harness& h, const ElementAnswers& answers) {
  // All three answers are always overwritten, so a case cannot inherit an answer from an earlier
  // setup on the same harness.
  h.p.answers.pressElement = answers.press;
  h.p.answers.setElementValue = answers.set;
  h.p.answers.locateElement = answers.locate;
}

// app and bundle are stored with the snapshot. The type cases show that either one can mark the
// target as a terminal, as in terminalByBundleId.
std::function<void(Harness&)> snapWith(ElementAnswers answers,
                                       std::string app = "记事本",
                                       std::string bundle = "") {
  // Captures by value, so the setup outlives the temporaries in the table it was built from.
  return [=](Harness& h) {
    // The snapshot is stored first and the answers are loaded afterwards, which is also the order
    // the wrapping lambdas at 405 and later rely on before they override one more answer.
    h.snap(standardDump(), app, bundle);
    answerWith(h, answers);
  };
}

// `rest` must start with a comma when it is not empty. For example, elementIn(kS, 2,
// R"(,"clicks":2)") gives {"state_id":"…","index":2,"clicks":2}.
std::string elementIn(std::string_view state, int64_t index,
                      std::string_view rest = "") {
  // index is written as a bare number, so INT64_MIN reaches the tool intact. state is inserted
  // without JSON escaping.
  return cat(R"({"state_id":")", state, R"(","index":)", index, rest, "}");
}

// The reply when the snapshot is gone, given before any platform call.
const std::string kAbsent =
    "state_id=s1718000000-1 不存在或已过期，请重新 computer_get_app_state 观察";

// ---- computer_click ----

class Click : public testing::TestWithParam<ToolCase> {};
// Each row runs the computer_click tool with its own arguments and setup.
TEST_P(Click, Answers) { runCase("computer_click", GetParam()); }


// 601 seconds after the snapshot was taken, the store answers as if it never existed:
// guardOnExpired and expiredWithIndex expect kAbsent and an empty log.
void expired(Harness& h) {
  h.snap(standardDump());
  h.clock.advance(std::chrono::seconds(601));
}

// The click table covers three target modes. Bare x/y clicks at once. state_id with x/y first
// checks through AppWindows(42) that the window has not moved. state_id with index acts on the
// element. Button names and the 100-click cap are checked before any call, and a negative click
// count becomes 1. In element mode a single left click tries PressElement, while another button or
// click count uses LocateElement and then clicks the centre.
INSTANTIATE_TEST_SUITE_P(
    Table, Click,
    testing::Values(
        ToolCase{"coordinates", R"({"x":10,"y":-20})", nullptr,
                 ok("已在 (10,-20) 点击 left ×1"), Calls{"Click(10, -20, \"left\", 1)"}},
        ToolCase{"rightDouble", R"({"x":1,"y":2,"button":"right","clicks":2})",
                 nullptr, ok("已在 (1,2) 点击 right ×2"),
                 Calls{"Click(1, 2, \"right\", 2)"}},
        ToolCase{"negativeClicksAreOne", R"({"x":1,"y":2,"clicks":-1})",
                 nullptr, ok("已在 (1,2) 点击 left ×1"),
                 Calls{"Click(1, 2, \"left\", 1)"}},
        ToolCase{"extremes",
                 R"({"x":-9223372036854775808,"y":9223372036854775807,"clicks":100})",
                 nullptr,
                 ok("已在 (-9223372036854775808,9223372036854775807) 点击 left "
                    "×100"),
                 Calls{"Click(-9223372036854775808, 9223372036854775807, "
                       "\"left\", 100)"}},
        ToolCase{"tooManyClicksRefusedBeforeAnything",
                 R"({"x":1,"y":2,"clicks":9223372036854775807})", nullptr,
                 err("连击次数 9223372036854775807 超出上限 100"), Calls{}},
        ToolCase{"capitalButtonRefusedBeforeAnything",
                 R"({"x":1,"y":2,"button":"LEFT"})", nullptr,
                 err("未知按键 \"LEFT\"（left/middle/right）"), Calls{}},
        ToolCase{"noTarget", "{}", nullptr, err(kNoXY), Calls{}},
        ToolCase{"xOnly", R"({"x":1})", nullptr, err(kNoXY), Calls{}},
        ToolCase{"indexWithoutStateIdNeedsXY", R"({"index":2})", snapOnly,
                 err(kNoXY), Calls{}},
        ToolCase{"indexWithoutStateIdIgnored", R"({"index":2,"x":5,"y":6})",
                 snapOnly, ok("已在 (5,6) 点击 left ×1"),
                 Calls{"Click(5, 6, \"left\", 1)"}},
        ToolCase{"pressDirect", elementIn(kS, 2),
                 snapWith({.press = pressed()}),
                 ok("已点击元素 [2] Edit \"正文\"（可达性 API 直点）"),
                 Calls{on2("press")}},
        ToolCase{"pressNameCutAtThirty", elementIn(kS, 3),
                 snapWith({.press = pressed()}),
                 ok("已点击元素 [3] Button \"" + std::string(firstRunes(kButton, 30)) +
                    "…\"（可达性 API 直点）"),
                 Calls{on3("press")}},
        ToolCase{"pressFallsBackToCentre", elementIn(kS, 2, R"(,"button":"left","clicks":1)"),
                 snapWith({.press = clickAt(250, 260)}),
                 ok("已在 元素中心 (250,260) 点击 left ×1（元素 [2]）"),
                 Calls{on2("press"), "Click(250, 260, \"left\", 1)"}},
        ToolCase{"rightButtonLocates", elementIn(kS, 2, R"(,"button":"right")"),
                 snapWith({.locate = at(250, 260)}),
                 ok("已在 元素中心 (250,260) 点击 right ×1（元素 [2]）"),
                 Calls{on2("locate"), "Click(250, 260, \"right\", 1)"}},
        ToolCase{"doubleClickLocates", elementIn(kS, 2, R"(,"clicks":2)"),
                 snapWith({.locate = at(-5, 7)}),
                 ok("已在 元素中心 (-5,7) 点击 left ×2（元素 [2]）"),
                 Calls{on2("locate"), "Click(-5, 7, \"left\", 2)"}},
        ToolCase{"capitalButtonRefusedBeforeTheElement",
                 elementIn(kS, 2, R"(,"button":"LEFT")"), snapWith({.locate = at(1, 1)}),
                 err("未知按键 \"LEFT\"（left/middle/right）"), Calls{}},
        ToolCase{"tooManyClicksRefusedBeforeTheElement",
                 elementIn(kS, 2, R"(,"clicks":101)"), snapWith({.locate = at(1, 1)}),
                 err("连击次数 101 超出上限 100"), Calls{}},
        ToolCase{"pressChanged", elementIn(kS, 2),
                 snapWith({.press = fail(kChanged)}), err(kChangedAdvised),
                 Calls{on2("press")}},
        ToolCase{"locateChanged", elementIn(kS, 2, R"(,"clicks":3)"),
                 snapWith({.locate = fail(kChanged)}), err(kChangedAdvised),
                 Calls{on2("locate")}},
        ToolCase{"locateFails", elementIn(kS, 2, R"(,"button":"middle")"),
                 snapWith({.locate = fail("进程已退出")}), err("进程已退出"),
                 Calls{on2("locate")}},
        ToolCase{"elementModeIgnoresCoordinatesAndGuard",
                 elementIn(kS, 2, R"(,"x":9999,"y":9999)"),
                 snapWith({.press = pressed()}),
                 ok("已点击元素 [2] Edit \"正文\"（可达性 API 直点）"),
                 Calls{on2("press")}},
        ToolCase{"guardedCoordinates",
                 R"({"state_id":"s1718000000-1","x":150,"y":150})",
                 [](Harness& h) {
                   // The snapshot records the window origin at (100,100). A frame origin of
                   // (110,90) is still accepted, while the next case's (131,100) is refused.
                   h.snap(standardDump());
                   // Guarded coordinates always query the live windows of process 42 before
                   // clicking, so AppWindows(42) comes first in the log.
                   h.p.answers.appWindows = std::vector<WindowInfo>{{.x = 110, .y = 90}};
                 },
                 ok("已在 (150,150) 点击 left ×1"),
                 Calls{"AppWindows(42)", "Click(150, 150, \"left\", 1)"}},
        ToolCase{"guardRefusesMovedWindow",
                 R"({"state_id":"s1718000000-1","x":150,"y":150})",
                 [](Harness& h) {
                   // Same snapshot and point as guardedCoordinates, but the window has moved 31 on
                   // x, so the log stops after AppWindows(42) and no Click is recorded.
                   h.snap(standardDump());
                   h.p.answers.appWindows = std::vector<WindowInfo>{{.x = 131, .y = 100}};
                 },
                 err("窗口已移动：快照记录原点 (100,100)，现帧原点 (131,100)——旧坐标会点错目标"
                     "（可能落进其他应用）；请重新 computer_get_app_state / "
                     "computer_screenshot 取新坐标"),
                 Calls{"AppWindows(42)"}},
        ToolCase{"guardRefusesPointOutside",
                 R"({"state_id":"s1718000000-1","x":1,"y":1})", snapOnly,
                 err("坐标 (1,1) 不在快照 s1718000000-1 的任何窗口内；坐标须取自该快照，"
                     "或改用元素模式 state_id+index"),
                 Calls{}},
        ToolCase{"stateIdAlone", R"({"state_id":"s1718000000-1"})", snapOnly,
                 err(kNoXY), Calls{}},
        ToolCase{"stateIdWithX", R"({"state_id":"s1718000000-1","x":150})",
                 snapOnly, err(kNoXY), Calls{}},
        ToolCase{"guardOnExpired",
                 R"({"state_id":"s1718000000-1","x":150,"y":150})", expired,
                 err(kAbsent), Calls{}},
        ToolCase{"expiredWithIndex", elementIn(kS, 2), expired, err(kAbsent),
                 Calls{}},
        ToolCase{"indexOutOfRange", elementIn(kS, 4), snapOnly,
                 err("index=4 超出范围（0..3），请重新 computer_get_app_state"),
                 Calls{}},
        ToolCase{"indexMin", elementIn(kS, INT64_MIN), snapOnly,
                 err("index=-9223372036854775808 超出范围（0..3），请重新 "
                     "computer_get_app_state"),
                 Calls{}},
        ToolCase{"clickFails", R"({"x":1,"y":2})",
                 [](Harness& h) { h.p.answers.click = fail("SetCursorPos 失败"); },
                 err("SetCursorPos 失败"), Calls{"Click(1, 2, \"left\", 1)"}},
        ToolCase{"clicksWithFraction", R"({"x":1,"y":2,"clicks":2.0})", nullptr,
                 err("argument \"clicks\" must be a 64-bit integer, not 2.0"),
                 Calls{}},
        ToolCase{"decodeFailsBeforeTargetChecks", R"({"state_id":5})", nullptr,
                 err("argument \"state_id\" must be a string, not 5"), Calls{}}),
    caseName);

// ---- computer_type ----

class Type : public testing::TestWithParam<ToolCase> {};
// Each row runs the computer_type tool.
TEST_P(Type, Answers) { runCase("computer_type", GetParam()); }

// The keyboard fallback after "locate" answered (300,200).
// A field's content is selected whole (ctrl+a) after the triple click; a
// terminal's single click is all.
Calls keyboardPath(int64_t clicks, const std::string& text, const std::string& app) {
  // The path always starts by activating the app, then pauses 250 ms, clicks (300,200) `clicks`
  // times, and pauses 200 ms. For example, keyboardPath(1, "pwd", app) gives five entries with no
  // Key.
  Calls out{"ActivateApp(" + quote(app) + ")", "sleep 250ms",
            cat("Click(300, 200, \"left\", ", clicks, ")"), "sleep 200ms"};
  // Only the triple click, which is used for fields, is followed by select-all. A terminal's
  // single click goes straight to Type.
  if (clicks == 3) out.push_back("Key(\"ctrl+a\")");
  out.push_back("Type(" + quote(text) + ")");
  return out;
}

// `a` is taken by value and returned with `b` appended, so the nested concat calls build one log
// from left to right.
Calls concat(Calls a, const Calls& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Errors of the deadline and cancelled kinds. The type tool treats a write that failed with either
// kind as possibly applied.
const Error kDeadline("context deadline exceeded", ErrorKind::kDeadlineExceeded);
const Error kCancelledCall("context cancelled", ErrorKind::kCancelled);

// The cause is the error's full message, including any wrap prefix, as "powershell: context
// deadline exceeded" shows.
std::string unknownWrite(const std::string& cause) {
  return cat("向元素 [2] 直设值未完成（", cause,
             "），不确定是否已生效，未改用键盘键入以免重复输入；"
             "请 computer_get_app_state 观察后再决定");
}

// The 5 is the length of "hello" in code points, the text used by writeUnconfirmed.
const std::string kNoReadBack =
    "已向元素 [2] 提交设值 5 字符，但该元素不回读值（密码框等仅写元素），无法确认是否生效";

// The standard rows with the edit [2] showing `value`.
NodeList editShowing(const std::string& value) {
  // Rows are shared pointers to const nodes, so row [2] is copied, changed and put back as a new
  // pointer rather than edited in place.
  NodeList rows = standardDump();
  Node edit = *rows[2];
  edit.value = value;
  rows[2] = std::make_shared<const Node>(edit);
  return rows;
}

// The snapshot's rows with the edit [2] showing `value`: what the keyboard
// fallback reads back; the first read-backs show `first`, in order (an
// application still taking the keys). The snapshot itself showed the edit
// with `observed`.
std::function<void(Harness&)> typedShows(ElementAnswers answers, std::string value,
                                         std::vector<std::string> first = {},
                                         std::string observed = "") {
  // Runs typedShows: the snapshot is stored with the edit showing `observed`, the element answers
  // are loaded, and the read-back dumps are queued.
  return [=](Harness& h) {
    h.snap(editShowing(observed));
    answerWith(h, answers);
    // Queued dumps answer the read-backs first, in order, and dumpElements answers every later
    // one. With first = {"old text", "", "hel"} and value "hello", three reads mismatch and the
    // fourth matches, so the log is readBacks(3).
    for (const std::string& v : first) h.p.answers.dumpElementsFirst.push_back(editShowing(v));
    h.p.answers.dumpElements = editShowing(value);
  };
}

// The read-back of the keyboard fallback: a dump down to the edit's depth.
const std::string kReadBackDump = "DumpElements(42, 2, 300)";

// The read-back, then `again` more, each after a pause: a read-back that
// differs from the text typed is read again, eight times at most.
Calls readBacks(int again) {
  // One read comes first. Each extra read is preceded by a 125 ms pause, so readBacks(3) gives
  // seven entries and readBacks(8), the most, gives seventeen.
  Calls out{kReadBackDump};
  for (int i = 0; i < again; ++i) {
    out.push_back("sleep 125ms");
    out.push_back(kReadBackDump);
  }
  return out;
}

// Focus mode counts code points and calls Type even with empty or missing text. Element mode first
// tries to set the value directly. A mismatch or refusal falls back to the keyboard path, followed
// by read-backs. A changed element, a deadline or a cancellation stops with no keys sent.
// Terminals skip the write and use a single click. Text containing NUL is refused before any call.
INSTANTIATE_TEST_SUITE_P(
    Table, Type,
    testing::Values(
        ToolCase{"focusCountsCodePoints", R"({"text":"你好呀"})", nullptr,
                 ok("已向焦点输入 3 字符"), Calls{"Type(\"你好呀\")"}},
        ToolCase{"emptyText", R"({"text":""})", nullptr, ok("已向焦点输入 0 字符"),
                 Calls{"Type(\"\")"}},
        ToolCase{"missingTextTypesNothingButStillCalls", "{}", nullptr,
                 ok("已向焦点输入 0 字符"), Calls{"Type(\"\")"}},
        ToolCase{"emojiAndNewline", R"({"text":"a😀\n"})", nullptr,
                 ok("已向焦点输入 3 字符"), Calls{"Type(\"a😀\\n\")"}},
        ToolCase{"indexWithoutStateIdTypesToFocus", R"({"text":"ab","index":2})",
                 snapOnly, ok("已向焦点输入 2 字符"), Calls{"Type(\"ab\")"}},
        ToolCase{"stateIdWithCoordinatesTypesToFocus",
                 R"({"text":"ab","state_id":"s1718000000-1","x":1,"y":2})",
                 snapOnly, ok("已向焦点输入 2 字符"), Calls{"Type(\"ab\")"}},
        ToolCase{"stateIdWithCoordinatesNeedsLiveSnapshot",
                 R"({"text":"ab","state_id":"s1718000000-1","x":1})", expired,
                 err(kAbsent), Calls{}},
        ToolCase{"stateIdAlone", R"({"text":"ab","state_id":"s1718000000-1"})",
                 snapOnly, err(kNoIndex), Calls{}},
        ToolCase{"focusTypeFails", R"({"text":"ab"})",
                 [](Harness& h) { h.p.answers.type = fail("SendKeys 失败"); },
                 err("SendKeys 失败"), Calls{"Type(\"ab\")"}},
        ToolCase{"writeUnconfirmed", elementIn(kS, 2, R"(,"text":"hello")"),
                 snapWith({.set = unreadable()}),
                 ok(kNoReadBack), Calls{on2("set_value", "hello")}},
        ToolCase{"writeConfirmed", elementIn(kS, 2, R"(,"text":"中文ab")"),
                 snapWith({.set = readBack("中文ab")}),
                 ok("已向元素 [2] Edit 设值 4 字符（回读一致）"),
                 Calls{on2("set_value", "中文ab")}},
        ToolCase{"writeMismatchTypesInstead", elementIn(kS, 2, R"(,"text":"5")"),
                 typedShows({.set = readBack("0"), .locate = at(300, 200)}, "5"),
                 ok("元素 [2] 直设值未生效（回读为 \"0\"），已三击输入框并全选（ctrl+a）后键入 1 字符，"
                    "回读一致（已替换原内容）"),
                 concat(concat({on2("set_value", "5"), on2("locate")},
                               keyboardPath(3, "5", "记事本")),
                        readBacks(0))},
        ToolCase{"writeChangedStops", elementIn(kS, 2, R"(,"text":"hello")"),
                 snapWith({.set = fail(kChanged), .locate = at(300, 200)}),
                 err(kChangedAdvised), Calls{on2("set_value", "hello")}},
        ToolCase{"wrappedChangedStopsToo", elementIn(kS, 2, R"(,"text":"hello")"),
                 snapWith({.set = fail(Error::wrap("运行脚本", kChanged)), .locate = at(300, 200)}),
                 err("运行脚本: " + kChangedAdvised),
                 Calls{on2("set_value", "hello")}},
        // A write that ran out of time or was cancelled may have landed:
        // no keys follow it, or the text could go in twice.
        ToolCase{"writeTimedOutStopsUntyped", elementIn(kS, 2, R"(,"text":"hello")"),
                 snapWith({.set = fail(Error::wrap("powershell", kDeadline)),
                           .locate = at(300, 200)}),
                 err(unknownWrite("powershell: context deadline exceeded")),
                 Calls{on2("set_value", "hello")}},
        ToolCase{"writeCancelledStopsUntyped", elementIn(kS, 2, R"(,"text":"hello")"),
                 snapWith({.set = fail(kCancelledCall), .locate = at(300, 200)}),
                 err(unknownWrite("context cancelled")), Calls{on2("set_value", "hello")}},
        ToolCase{"writeRefusedFallsBackToKeyboard",
                 elementIn(kS, 2, R"(,"text":"hello")"),
                 snapWith({.set = fail("元素不支持 ValuePattern"), .locate = at(300, 200)}),
                 ok("元素 [2] 不支持直设值，已三击输入框并全选（ctrl+a）后键入 5 字符；"
                    "无法回读确认，原内容未必被替换，请观察确认"),
                 concat(concat({on2("set_value", "hello"), on2("locate")},
                               keyboardPath(3, "hello", "记事本")),
                        readBacks(0))},
        // A field that showed a value when observed and shows none after
        // the keys is read again: it may be emptied for them still.
        ToolCase{"fallbackReadBackEmptyWhereAValueWasIsReadAgain",
                 elementIn(kS, 2, R"(,"text":"hello")"),
                 typedShows({.set = fail("no"), .locate = at(300, 200)}, "", {}, "old text"),
                 ok("元素 [2] 不支持直设值，已三击输入框并全选（ctrl+a）后键入 5 字符；"
                    "无法回读确认，原内容未必被替换，请观察确认"),
                 concat(concat({on2("set_value", "hello"), on2("locate")},
                               keyboardPath(3, "hello", "记事本")),
                        readBacks(8))},
        ToolCase{"fallbackReadBackShowsTheOldContentKept",
                 elementIn(kS, 2, R"(,"text":"hello")"),
                 typedShows({.set = fail("no"), .locate = at(300, 200)}, "line one hello"),
                 ok("元素 [2] 不支持直设值，已三击输入框并全选（ctrl+a）后键入 5 字符，"
                    "但回读为 \"line one hello\"：原内容未被整体替换（全选未生效，"
                    "或按键落在了别处），请观察后修正"),
                 concat(concat({on2("set_value", "hello"), on2("locate")},
                               keyboardPath(3, "hello", "记事本")),
                        readBacks(8))},
        // What the last read-back showed, when the keys showed part way.
        ToolCase{"fallbackReadBackNeverMatchingSaysWhatItRead",
                 elementIn(kS, 2, R"(,"text":"hello")"),
                 typedShows({.set = fail("no"), .locate = at(300, 200)}, "hell",
                            {"", "h", "he"}, "old text"),
                 ok("元素 [2] 不支持直设值，已三击输入框并全选（ctrl+a）后键入 5 字符，"
                    "但回读为 \"hell\"：原内容未被整体替换（全选未生效，"
                    "或按键落在了别处），请观察后修正"),
                 concat(concat({on2("set_value", "hello"), on2("locate")},
                               keyboardPath(3, "hello", "记事本")),
                        readBacks(8))},
        ToolCase{"fallbackReadBackConfirmsTheReplacement",
                 elementIn(kS, 2, R"(,"text":"hello")"),
                 typedShows({.set = fail("no"), .locate = at(300, 200)}, "hello"),
                 ok("元素 [2] 不支持直设值，已三击输入框并全选（ctrl+a）后键入 5 字符，"
                    "回读一致（已替换原内容）"),
                 concat(concat({on2("set_value", "hello"), on2("locate")},
                               keyboardPath(3, "hello", "记事本")),
                        readBacks(0))},
        // The keys show after a while (a browser passes them on to the
        // page): read again until they do.
        ToolCase{"fallbackReadBackConfirmsOnceTheKeysShow",
                 elementIn(kS, 2, R"(,"text":"hello")"),
                 typedShows({.set = fail("no"), .locate = at(300, 200)}, "hello",
                            {"old text", "", "hel"}, "old text"),
                 ok("元素 [2] 不支持直设值，已三击输入框并全选（ctrl+a）后键入 5 字符，"
                    "回读一致（已替换原内容）"),
                 concat(concat({on2("set_value", "hello"), on2("locate")},
                               keyboardPath(3, "hello", "记事本")),
                        readBacks(3))},
        // The last chance of the re-reads still counts.
        ToolCase{"fallbackReadBackConfirmsOnTheLastReRead",
                 elementIn(kS, 2, R"(,"text":"hello")"),
                 typedShows({.set = fail("no"), .locate = at(300, 200)}, "hello",
                            {"", "h", "h", "he", "he", "hel", "hel", "hell"}, "old text"),
                 ok("元素 [2] 不支持直设值，已三击输入框并全选（ctrl+a）后键入 5 字符，"
                    "回读一致（已替换原内容）"),
                 concat(concat({on2("set_value", "hello"), on2("locate")},
                               keyboardPath(3, "hello", "记事本")),
                        readBacks(8))},
        ToolCase{"fallbackLocateChanged", elementIn(kS, 2, R"(,"text":"x")"),
                 snapWith({.set = fail("no"), .locate = fail(kChanged)}),
                 err(kChangedAdvised),
                 Calls{on2("set_value", "x"), on2("locate")}},
        ToolCase{"fallbackActivateFails", elementIn(kS, 2, R"(,"text":"x")"),
                 [](Harness& h) {
                   // Calls the standard setup on this harness first, then overrides one answer, so
                   // the log stops at the failing ActivateApp and no pause or click follows.
                   snapWith({.set = fail("no"), .locate = at(300, 200)})(h);
                   h.p.answers.activateApp = fail("无法激活");
                 },
                 err("无法启动/聚焦应用 \"记事本\"（名称见 computer_list_apps）: 无法激活"),
                 Calls{on2("set_value", "x"), on2("locate"),
                       "ActivateApp(\"记事本\")"}},
        ToolCase{"fallbackClickFails", elementIn(kS, 2, R"(,"text":"x")"),
                 [](Harness& h) {
                   // Activation succeeds and the triple click fails, so the log ends at the Click
                   // after the 250 ms pause, with no select-all or typing.
                   snapWith({.set = fail("no"), .locate = at(300, 200)})(h);
                   h.p.answers.click = fail("点击失败");
                 },
                 err("点击失败"),
                 Calls{on2("set_value", "x"), on2("locate"),
                       "ActivateApp(\"记事本\")", "sleep 250ms",
                       "Click(300, 200, \"left\", 3)"}},
        ToolCase{"fallbackSelectAllFails", elementIn(kS, 2, R"(,"text":"x")"),
                 [](Harness& h) {
                   // The click and the 200 ms pause run, and the failing Key ends the log before
                   // any Type.
                   snapWith({.set = fail("no"), .locate = at(300, 200)})(h);
                   h.p.answers.key = fail("按键失败");
                 },
                 err("按键失败"),
                 Calls{on2("set_value", "x"), on2("locate"), "ActivateApp(\"记事本\")",
                       "sleep 250ms", "Click(300, 200, \"left\", 3)", "sleep 200ms",
                       "Key(\"ctrl+a\")"}},
        ToolCase{"optionChosenByTypingIsConfirmedByItsName",
                 elementIn(kS, 2, R"(,"text":"cherry pie")"),
                 snapWith({.set = chose("Cherry pie", "Cherry pie")}),
                 ok("已向元素 [2] Edit 设值 10 字符（回读一致）"),
                 Calls{on2("set_value", "cherry pie")}},
        ToolCase{"fallbackTypeFails", elementIn(kS, 2, R"(,"text":"x")"),
                 [](Harness& h) {
                   // The whole keyboard path runs up to the failing Type, and no read-back follows
                   // it.
                   snapWith({.set = fail("no"), .locate = at(300, 200)})(h);
                   h.p.answers.type = fail("键入失败");
                 },
                 err("键入失败"),
                 concat({on2("set_value", "x"), on2("locate")},
                        keyboardPath(3, "x", "记事本"))},
        ToolCase{"terminalNeverWrites", elementIn(kS, 2, R"(,"text":"ls -la")"),
                 snapWith({.set = unreadable(), .locate = at(300, 200)},
                          "WindowsTerminal"),
                 ok("已聚焦终端 [2] 并键入 6 字符（终端走键盘路径，不直设回显缓冲）；"
                    "重要输入建议回读校验"),
                 concat({on2("locate")},
                        keyboardPath(1, "ls -la", "WindowsTerminal"))},
        ToolCase{"terminalByBundleId", elementIn(kS, 2, R"(,"text":"pwd")"),
                 snapWith({.locate = at(300, 200)}, "Terminal.app",
                          "com.apple.Terminal"),
                 ok("已聚焦终端 [2] 并键入 3 字符（终端走键盘路径，不直设回显缓冲）；"
                    "重要输入建议回读校验"),
                 concat({on2("locate")}, keyboardPath(1, "pwd", "Terminal.app"))},
        ToolCase{"terminalLocateFails", elementIn(kS, 2, R"(,"text":"x")"),
                 snapWith({.locate = fail("进程已退出")}, "conhost"),
                 err("进程已退出"), Calls{on2("locate")}},
        ToolCase{"nulRefusedBeforeTheElement", elementIn(kS, 2, R"(,"text":"a\u0000b")"),
                 snapWith({.set = unreadable(), .locate = at(300, 200)}),
                 err("文本包含 NUL 字符，无法传递"), Calls{}},
        ToolCase{"nulRefusedAtTheFocus", R"({"text":"\u0000"})", nullptr,
                 err("文本包含 NUL 字符，无法传递"), Calls{}},
        ToolCase{"textAsNumber", R"({"text":5})", nullptr,
                 err("argument \"text\" must be a string, not 5"), Calls{}}),
    caseName);

// ---- computer_set_value ----

class SetValue : public testing::TestWithParam<ToolCase> {};
// Each row runs the computer_set_value tool.
TEST_P(SetValue, Answers) { runCase("computer_set_value", GetParam()); }

// The reply for any target other than state_id plus index, including bare x/y, an index without
// state_id, and state_id with coordinates.
const std::string kOnlyElements = "computer_set_value 只支持元素模式（state_id+index）";
// Fifty ASCII characters. The reply shows only the first 40 and an ellipsis, while the log shows
// the whole value was written.
const std::string k50 = std::string(25, 'a') + std::string(25, 'b');

// set_value never falls back to the keyboard. A changed element gives the advised error, and any
// other failure is returned as it stands. A read-back counts as matching when it is numerically
// equal ("5.00" for "5"). A chosen option is named in the reply. Terminals are still written
// directly.
INSTANTIATE_TEST_SUITE_P(
    Table, SetValue,
    testing::Values(
        ToolCase{"noTarget", R"({"value":"1"})", nullptr, err(kOnlyElements),
                 Calls{}},
        ToolCase{"indexWithoutStateId", R"({"value":"1","index":2})", snapOnly,
                 err(kOnlyElements), Calls{}},
        ToolCase{"coordinatesWithoutIndex",
                 R"({"value":"1","state_id":"s1718000000-1","x":1,"y":1})",
                 snapOnly, err(kOnlyElements), Calls{}},
        ToolCase{"stateIdAlone", R"({"value":"1","state_id":"s1718000000-1"})",
                 snapOnly, err(kNoIndex), Calls{}},
        ToolCase{"expired", elementIn(kS, 2, R"(,"value":"1")"), expired,
                 err(kAbsent), Calls{}},
        ToolCase{"unconfirmed", elementIn(kS, 2, R"(,"value":"是\"x")"),
                 snapWith({.set = unreadable()}),
                 ok("已提交设置元素 [2] Edit 的值为 \"是\\\"x\"，但该元素不回读值，无法确认是否生效"),
                 Calls{on2("set_value", "是\"x")}},
        ToolCase{"confirmedNumerically", elementIn(kS, 2, R"(,"value":"5")"),
                 snapWith({.set = readBack("5.00")}),
                 ok("已设置元素 [2] Edit 的值为 \"5\"（回读一致）"),
                 Calls{on2("set_value", "5")}},
        ToolCase{"longValueShownCutWrittenWhole",
                 elementIn(kS, 2, R"(,"value":")" + k50 + "\""),
                 snapWith({.set = readBack(k50)}),
                 ok("已设置元素 [2] Edit 的值为 \"" + k50.substr(0, 40) +
                    "…\"（回读一致）"),
                 Calls{on2("set_value", k50)}},
        ToolCase{"emptyValueWritten", elementIn(kS, 2),
                 snapWith({.set = unreadable()}),
                 ok("已提交设置元素 [2] Edit 的值为 \"\"，但该元素不回读值，无法确认是否生效"),
                 Calls{on2("set_value", "")}},
        ToolCase{"mismatch", elementIn(kS, 2, R"(,"value":"5")"),
                 snapWith({.set = readBack("0")}),
                 err("设置未生效：目标值 \"5\"，回读仍为 \"0\"（应用侧拒绝或钳制了该值）；"
                     "终端类界面请改用 computer_type 聚焦+键入"),
                 Calls{on2("set_value", "5")}},
        ToolCase{"optionChosenIgnoringCaseIsNamed", elementIn(kS, 2, R"(,"value":"CHERRY")"),
                 snapWith({.set = chose("cherry", "cherry")}),
                 ok("已为元素 [2] Edit 选中选项 \"cherry\"（回读一致）"),
                 Calls{on2("set_value", "CHERRY")}},
        ToolCase{"optionNotTakenIsAMismatchWithTheOption",
                 elementIn(kS, 2, R"(,"value":"banana")"),
                 snapWith({.set = chose("Banana", "Apple")}),
                 err("设置未生效：目标值 \"Banana\"，回读仍为 \"Apple\"（应用侧拒绝或钳制了该值）；"
                     "终端类界面请改用 computer_type 聚焦+键入"),
                 Calls{on2("set_value", "banana")}},
        ToolCase{"changedNoFallback", elementIn(kS, 2, R"(,"value":"5")"),
                 snapWith({.set = fail(kChanged), .locate = at(1, 1)}),
                 err(kChangedAdvised), Calls{on2("set_value", "5")}},
        ToolCase{"nulRefusedBeforeTheElement", elementIn(kS, 2, R"(,"value":"\u0000")"),
                 snapWith({.set = unreadable()}), err("文本包含 NUL 字符，无法传递"),
                 Calls{}},
        ToolCase{"otherFailureNoFallback", elementIn(kS, 2, R"(,"value":"5")"),
                 snapWith({.set = fail("元素不支持 ValuePattern"), .locate = at(1, 1)}),
                 err("元素不支持 ValuePattern"), Calls{on2("set_value", "5")}},
        ToolCase{"indexOutOfRange", elementIn(kS, -1, R"(,"value":"5")"),
                 snapOnly,
                 err("index=-1 超出范围（0..3），请重新 computer_get_app_state"),
                 Calls{}},
        ToolCase{"terminalStillWritesDirectly",
                 elementIn(kS, 2, R"(,"value":"5")"),
                 snapWith({.set = readBack("5")},
                          "WindowsTerminal"),
                 ok("已设置元素 [2] Edit 的值为 \"5\"（回读一致）"),
                 Calls{on2("set_value", "5")}}),
    caseName);

// The default registration pauses for real, 250 ms and 200 ms, and the
// pauses do not end with the call's context.
TEST(TypeDefault, PausesForRealWhateverTheContext) {
  // A bare FakePlatform with no harness, so the tool's pauses are whatever the default
  // registration uses.
  FakePlatform p;
  // Only locate is answered. This is enough because the terminal app name set at 550 skips the
  // direct write.
  p.answers.locateElement = at(300, 200);
  mcp::Server server("t", "0");
  registerComputerTools(server, p);
  // Puts the snapshot into the shared state store under process 42 with a terminal name, which
  // selects the single-click keyboard path.
  StatePtr s = stateStore().put(42, "WindowsTerminal", "", standardDump());
  // The context is cancelled before the call, so any pause that ended with the context would
  // return at once.
  Context cancelled = Context::background().withCancel();
  cancelled.cancel();
  const auto start = Clock::now();
  const Reply r = Harness::toReply(server.callTool(
      cancelled, cat(R"({"name":"computer_type","arguments":)",
                     elementIn(s->id, 2, R"(,"text":"x")"), "}")));
  // 450 ms is the 250 ms pause after activation plus the 200 ms pause after the click, so both ran
  // in full.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(450));
  EXPECT_EQ(r, ok("已聚焦终端 [2] 并键入 1 字符（终端走键盘路径，不直设回显缓冲）；"
                  "重要输入建议回读校验"));
  // Type is the last call, so the cancelled context did not cut the path short before the text was
  // sent.
  EXPECT_EQ(p.calls().back(), "Type(\"x\")");
}

}  // namespace
}  // namespace oxel::computer
