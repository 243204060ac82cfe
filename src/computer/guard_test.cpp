// The policy over the fourteen tools: each rule against the calls it must
// refuse and those it must let through, on a fake desktop of three
// applications. A refused call may only have observed the desktop.
#include "computer/guard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "computer/tool_harness.h"

namespace oxel::computer {
namespace {

// notepad (pid 42, frontmost) has window 555 at (100,100) 400x300; cmd
// (pid 7) window 777 at (600,100) 300x300; KeePass (pid 9) none.
void desktop(Harness& h, bool cmdInFront = false) {
  // Exactly one application is frontmost: notepad by default, or cmd when cmdInFront is set. This
  // lets focus and coordinate cases be judged against either one. KeePass has no window, so no
  // coordinate can belong to it.
  h.p.answers.apps = std::vector<AppInfo>{{.pid = 42, .name = "notepad", .frontmost = !cmdInFront},
                                          {.pid = 7, .name = "cmd", .frontmost = cmdInFront},
                                          {.pid = 9, .name = "KeePass"}};
  // Rectangles are x,y,w,h. Notepad's 555 spans x 100..500 and y 100..400, and cmd's 777 spans x
  // 600..900 and y 100..400. So (200,200) lies in notepad's window, (700,200) in cmd's, and
  // (5,900) in neither.
  h.p.answers.appWindows = std::vector<WindowInfo>{
      {.id = 555, .pid = 42, .app = "notepad", .x = 100, .y = 100, .w = 400, .h = 300},
      {.id = 777, .pid = 7, .app = "cmd", .x = 600, .y = 100, .w = 300, .h = 300}};
  // Canned answers let an admitted call run to completion. One 4x3 image serves both whole-screen
  // and window captures, and there is a single 1920x1080 main display.
  h.p.answers.dumpElements = standardDump();
  const FittedImage image{"png bytes", {4, 3}, {4, 3}};
  h.p.answers.screenshot = image;
  h.p.answers.screenshotWindow = image;
  h.p.answers.displays = std::vector<Display>{{.index = 0, .w = 1920, .h = 1080, .main = true}};
}

// These are the only platform calls a refused call may have made: listing applications and asking
// where an application's windows are. Any other recorded call means the desktop was touched before
// the refusal.
bool observes(const std::string& call) {
  return call == "Apps()" || call.starts_with("AppWindows(");
}

// One row of the rule table: a policy and a tool call, with either the refusal text expected or a
// platform call expected once the call runs.
struct RuleCase {
  std::string name;
  Policy policy;
  std::string tool;
  std::string args;            // "$N" / "$C": the id of a notepad / cmd snapshot
  std::string refusal;         // empty: the call runs; else a part of the refusal
  std::string acts = "";       // a platform call the running tool makes
  // Puts cmd in front instead of notepad, for cases judged by the focus or by the frontmost
  // application.
  bool cmdInFront = false;
};

// Lets gtest print a case by its name in failure output instead of dumping the struct.
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

// Replaces the first $N and the first $C with the id of a fresh snapshot of the standard dump,
// taken for notepad (pid 42) or cmd (pid 7). Element cases then aim at a known application. The
// replaced length 2 is the marker's length.
std::string withIds(std::string args, Harness& h) {
  for (auto [mark, app, pid] : {std::tuple{"$N", "notepad", 42}, std::tuple{"$C", "cmd", 7}}) {
    const size_t at = args.find(mark);
    if (at != std::string::npos) args.replace(at, 2, h.snap(standardDump(), app, "", pid));
  }
  return args;
}

class Rules : public testing::TestWithParam<RuleCase> {};

// A case that should run must not be an error, and when acts is given, some recorded platform call
// must begin with it. A case that should be refused must be an error whose first item contains the
// refusal text.
TEST_P(Rules, RefuseBeforeAnythingActs) {
  const RuleCase& c = GetParam();
  Harness h({}, c.policy);
  desktop(h, c.cmdInFront);
  const Reply r = h.call(c.tool, withIds(c.args, h));
  // An empty reply reads as empty text, so the substring checks below fail plainly instead of
  // indexing past the end.
  const std::string text = r.items.empty() ? "" : r.items[0];
  if (c.refusal.empty()) {
    EXPECT_FALSE(r.isError) << text;
    if (!c.acts.empty()) {
      const auto calls = h.p.calls();
      EXPECT_NE(std::find_if(calls.begin(), calls.end(),
                             [&](const std::string& s) { return s.starts_with(c.acts); }),
                calls.end())
          << testing::PrintToString(calls);
    }
    return;
  }
  EXPECT_TRUE(r.isError);
  EXPECT_NE(text.find(c.refusal), std::string::npos) << text;
  // Checks the guard's promise from the other side: the refusal came before anything beyond
  // observation happened on the desktop.
  for (const std::string& call : h.p.calls()) EXPECT_TRUE(observes(call)) << call;
}

// The allow list spells Notepad while the desktop names notepad, yet stateInAllowList runs.
// Likewise stateOfDeniedOtherSpelling refuses CMD.EXE under a deny list of cmd. So names are
// matched loosely, not byte for byte.
const Policy kDenyCmd{.denyApps = {"cmd"}};
const Policy kAllowNotepad{.allowApps = {"Notepad"}};
const Policy kConfirmNotepad{.confirmApps = {"notepad"}};
const Policy kConfirmAll{.confirmAll = true};
// kDenied is the whole deny-list refusal naming cmd. kNotAllowed and kConfirm are fragments,
// matched as substrings of the refusal.
const std::string kDenied = "策略拒绝：应用 \"cmd\" 在 --deny-apps 中";
const std::string kNotAllowed = "不在 --allow-apps 中";
const std::string kConfirm = "需要用户确认";

// Cases are grouped by what the call aims at, as listed in guard.h. clickIntoDeniedWindowBehind
// refuses (700,200) with notepad in front because the point lies in cmd's window. A bare-desktop
// point runs under a deny list but is refused under an allow list. With a notepad snapshot, x,y
// are still judged as coordinates. No client can answer here, so confirmed actions are refused,
// while observations and clipboard reads still run.
INSTANTIATE_TEST_SUITE_P(
    Table, Rules,
    testing::Values(
        // Named applications, as the agent spells them.
        RuleCase{"stateOfDenied", kDenyCmd, "computer_get_app_state", R"({"app":"cmd"})", kDenied},
        RuleCase{"stateOfDeniedOtherSpelling", kDenyCmd, "computer_get_app_state",
                  R"({"app":"CMD.EXE"})", "\"CMD.EXE\" 在 --deny-apps 中"},
        RuleCase{"stateOfFrontmostWhenItIsDenied", kDenyCmd, "computer_get_app_state", "{}",
                  kDenied, "", true},
        RuleCase{"stateOfOther", kDenyCmd, "computer_get_app_state", R"({"app":"notepad"})",
                  "", "DumpElements(42"},
        RuleCase{"stateOutsideAllowList", kAllowNotepad, "computer_get_app_state",
                  R"({"app":"KeePass"})", kNotAllowed},
        RuleCase{"stateInAllowList", kAllowNotepad, "computer_get_app_state",
                  R"({"app":"notepad"})", "", "DumpElements(42"},
        RuleCase{"activateDenied", kDenyCmd, "computer_activate_app", R"({"name":"cmd"})", kDenied},
        RuleCase{"activateNotRunningOutsideAllowList", kAllowNotepad, "computer_activate_app",
                  R"({"name":"calc"})", "\"calc\" 不在 --allow-apps 中"},
        RuleCase{"activateAllowed", kAllowNotepad, "computer_activate_app",
                  R"({"name":"notepad"})", "", "ActivateApp"},
        // Snapshot elements: the snapshot's application.
        RuleCase{"clickElementOfDenied", kDenyCmd, "computer_click",
                  R"({"state_id":"$C","index":3})", kDenied},
        RuleCase{"typeIntoElementOfDenied", kDenyCmd, "computer_type",
                  R"({"state_id":"$C","index":2,"text":"rm -rf ~"})", kDenied},
        RuleCase{"setValueOfOther", kDenyCmd, "computer_set_value",
                  R"({"state_id":"$N","index":2,"value":"x"})", "", "SetElementValue"},
        RuleCase{"scrollElementOutsideAllowList", kAllowNotepad, "computer_scroll",
                  R"({"state_id":"$C","index":2,"direction":"down"})", kNotAllowed},
        // Coordinates: the frontmost application where its windows hold them.
        RuleCase{"clickIntoFrontWindow", kDenyCmd, "computer_click", R"({"x":200,"y":200})", "",
                  "Click(200, 200"},
        RuleCase{"clickIntoDeniedWindowBehind", kDenyCmd, "computer_click",
                  R"({"x":700,"y":200})", kDenied},
        RuleCase{"clickIntoDeniedWindowInFront", kDenyCmd, "computer_click",
                  R"({"x":700,"y":200})", kDenied, "", true},
        RuleCase{"clickOnBareDesktop", kDenyCmd, "computer_click", R"({"x":5,"y":900})", "",
                  "Click(5, 900"},
        RuleCase{"clickOutsideFrontWithAllowList", kAllowNotepad, "computer_click",
                  R"({"x":5,"y":900})", "坐标不在前台应用的窗口内"},
        RuleCase{"clickIntoAllowedFront", kAllowNotepad, "computer_click",
                  R"({"x":200,"y":200})", "", "Click(200, 200"},
        RuleCase{"snapshotCoordinatesJudgedAsCoordinates", kDenyCmd, "computer_click",
                  R"({"state_id":"$N","x":700,"y":200})", kDenied},
        RuleCase{"dragIntoDenied", kDenyCmd, "computer_drag",
                  R"({"from_x":200,"from_y":200,"to_x":700,"to_y":200})", kDenied},
        RuleCase{"dragWithinOther", kDenyCmd, "computer_drag",
                  R"({"from_x":200,"from_y":200,"to_x":300,"to_y":300})", "", "Drag("},
        RuleCase{"scrollWithoutPlace", kDenyCmd, "computer_scroll", R"({"direction":"down"})",
                  "未给出滚动位置"},
        // The focus: the frontmost application.
        RuleCase{"typeToDeniedFocus", kDenyCmd, "computer_type", R"({"text":"ls"})", kDenied, "",
                  true},
        RuleCase{"keyToDeniedFocus", kDenyCmd, "computer_key", R"({"key":"enter"})", kDenied, "",
                  true},
        RuleCase{"keyToOtherFocus", kDenyCmd, "computer_key", R"({"key":"enter"})", "", "Key("},
        // Windows by id.
        RuleCase{"screenshotOfDeniedWindow", kDenyCmd, "computer_screenshot",
                  R"({"window_id":777})", kDenied},
        RuleCase{"screenshotOfOtherWindow", kDenyCmd, "computer_screenshot",
                  R"({"window_id":555})", "", "ScreenshotWindow(555"},
        RuleCase{"screenshotOfWindowOutsideAllowList", kAllowNotepad, "computer_screenshot",
                  R"({"window_id":777})", "window_id=777 不属于 --allow-apps"},
        RuleCase{"wholeScreenNamesNoApplication", kAllowNotepad, "computer_screenshot", "{}", "",
                  "Screenshot("},
        RuleCase{"listsNameNoApplication", kAllowNotepad, "computer_list_apps", "{}", "", "Apps()"},
        RuleCase{"clipboardNamesNoApplication", kDenyCmd, "computer_clipboard",
                  R"({"action":"set","text":"x"})", "", "ClipboardSet"},
        // Arguments the guard cannot read are the tool's to refuse.
        RuleCase{"badArgumentsLeftToTheTool", kDenyCmd, "computer_click", R"({"x":"left"})",
                  "argument \"x\""},
        // Confirmation, with no way yet to ask the user.
        RuleCase{"confirmedAppActionRefused", kConfirmNotepad, "computer_click",
                  R"({"state_id":"$N","index":3})", kConfirm + "：对应用 \"notepad\" 的操作"},
        RuleCase{"confirmedAppObservationRuns", kConfirmNotepad, "computer_get_app_state",
                  R"({"app":"notepad"})", "", "DumpElements(42"},
        RuleCase{"otherAppActionRuns", kConfirmNotepad, "computer_click",
                  R"({"state_id":"$C","index":3})", "", "PressElement"},
        RuleCase{"focusOfConfirmedApp", kConfirmNotepad, "computer_type", R"({"text":"hi"})",
                  kConfirm},
        RuleCase{"confirmAllClipboardWrite", kConfirmAll, "computer_clipboard",
                  R"({"action":"set","text":"x"})", "去掉 --confirm-all"},
        RuleCase{"confirmAllClipboardRead", kConfirmAll, "computer_clipboard",
                  R"({"action":"get"})", "", "ClipboardGet"}),
    [](const testing::TestParamInfo<RuleCase>& i) { return i.param.name; });

// Confirmation through the client, as a stateless-era client sees it: the
// call answers with an elicitation to show, the retry with the user's
// answer and the state runs the action or refuses it. Nothing acts before.
class Confirmation : public testing::Test {
 protected:
  // Every call in this fixture types into element 2 of a notepad snapshot. Notepad is on the
  // confirm list, so each call needs the user's yes.
  Confirmation() : h_({}, Policy{.confirmApps = {"notepad"}}) {
    desktop(h_);
    id_ = h_.snap(standardDump(), "notepad", "", 42);
  }

  // The result of a stateless-era tools/call typing into the edit.
  json::Value call(std::string_view text, std::string_view extra = "", bool elicits = true) {
    // The request is built by hand so the test controls the protocol version and client
    // capabilities in _meta; elicits=false declares no elicitation. extra is spliced into params
    // before _meta and must end with a comma, as retry's output does.
    const std::string msg = cat(
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"computer_type",)",
        R"("arguments":{"state_id":")", id_, R"(","index":2,"text":)", json::write(std::string(text)),
        "},", extra, R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28",)",
        R"("io.modelcontextprotocol/clientCapabilities":)", elicits ? R"({"elicitation":{}})" : "{}",
        "}}}");
    // Goes through the server's message handler rather than the harness call, so the elicitation
    // round trip is seen as a client sees it.
    const mcp::Outcome out = h_.server.Handle(Context::background(), msg, mcp::Exchange{});
    auto v = json::parse(*out.bytes);
    EXPECT_TRUE(v && v->find("result")) << *out.bytes;
    // A missing result yields an empty value after the failed expectation, so the caller's own
    // checks still report.
    return v && v->find("result") ? *v->find("result") : json::Value();
  }

  // The retry fields: the user's answer to the confirm input request, plus the requestState from
  // the first call echoed back.
  static std::string retry(std::string_view action, std::string_view state) {
    return cat(R"("inputResponses":{"confirm":{"action":")", action, R"("}},"requestState":)",
               json::write(std::string(state)), ",");
  }

  // Typing counts as done once a SetElementValue call has been recorded by the fake platform.
  bool typed() const {
    const auto calls = h_.p.calls();
    return std::any_of(calls.begin(), calls.end(),
                       [](const std::string& c) { return c.starts_with("SetElementValue"); });
  }

  Harness h_;
  std::string id_;
};

// The first call must return input_required with an elicitation/create request naming notepad, and
// nothing may be typed yet. Replaying the same arguments with accept and the returned state then
// completes without error and types the text.
TEST_F(Confirmation, AskedThenAYesRunsTheAction) {
  const json::Value asked = call("hello");
  EXPECT_EQ(asked.find("resultType")->asString(), "input_required") << json::write(asked);
  const json::Value* request = asked.find("inputRequests")->find("confirm");
  ASSERT_NE(request, nullptr) << json::write(asked);
  EXPECT_EQ(request->find("method")->asString(), "elicitation/create");
  EXPECT_NE(request->find("params")->find("message")->asString().find("应用 \"notepad\""),
            std::string::npos);
  EXPECT_FALSE(typed()) << "nothing acts before the answer";

  const std::string state = asked.find("requestState")->asString();
  const json::Value done = call("hello", retry("accept", state));
  EXPECT_EQ(done.find("resultType")->asString(), "complete") << json::write(done);
  EXPECT_EQ(done.find("isError"), nullptr) << json::write(done);
  EXPECT_TRUE(typed());
}

// All three answers reuse one requestState from a single first call. An accept paired with
// different text is refused, which ties the state to this call's arguments and not merely to the
// tool.
TEST_F(Confirmation, NoDeclineOrForeignAnswerRunsIt) {
  const std::string state = call("hello").find("requestState")->asString();
  struct Case {
    const char* name;
    std::string text, extra;
    bool elicits;
    const char* says;
  } cases[] = {
      {"declined", "hello", retry("decline", state), true, "用户拒绝了该操作"},
      {"another text", "rm -rf ~", retry("accept", state), true, "不属于本次调用"},
      {"a client that cannot be asked", "hello", "", false, "当前客户端无法向用户确认"},
  };
  // Each case is a separate call on the same harness, so typed() after the loop checks that none
  // of them acted.
  for (const Case& c : cases) {
    const json::Value r = call(c.text, c.extra, c.elicits);
    ASSERT_NE(r.find("isError"), nullptr) << c.name << ": " << json::write(r);
    EXPECT_NE(json::write(r).find(c.says), std::string::npos) << c.name << ": " << json::write(r);
  }
  EXPECT_FALSE(typed());
}

// Read-only offers only the observing tools, in the order Names returns them. An acting tool
// called anyway is refused with no platform call at all, not even observation, while observing
// tools still run.
TEST(ReadOnly, OffersAndRunsOnlyTheObservingTools) {
  Harness h({}, Policy{.readOnly = true});
  desktop(h);
  EXPECT_EQ(h.server.Names(),
            (std::vector<std::string>{"computer_get_app_state", "computer_list_apps",
                                      "computer_list_displays", "computer_screen_size",
                                      "computer_screenshot", "computer_wait"}));
  const Reply r = h.call("computer_click", R"({"x":200,"y":200})");
  EXPECT_TRUE(r.isError);
  EXPECT_TRUE(h.p.calls().empty()) << testing::PrintToString(h.p.calls());
  EXPECT_FALSE(h.call("computer_get_app_state", R"({"app":"notepad"})").isError);
}

TEST(PauseFile, StopsEveryActionWhileItExistsAndOnlyThen) {
  namespace fs = std::filesystem;
  // gtest's seed and rand give each run its own directory, so parallel or repeated runs do not
  // share a pause file.
  const fs::path dir =
      fs::temp_directory_path() /
      cat("oxel-pause-", ::testing::UnitTest::GetInstance()->random_seed(), "-", std::rand());
  fs::create_directories(dir);
  const fs::path pause = dir / "STOP";
  Harness h({}, Policy{.pauseFile = pause.string()});
  desktop(h);
  const std::string snap = h.snap(standardDump());
  auto acts = [&] {
    return h.call("computer_click", cat(R"({"state_id":")", snap, R"(","index":3})"));
  };
  // Before the file exists the action runs. This also shows the snapshot is usable, so later
  // errors come from the pause alone.
  EXPECT_FALSE(acts().isError);
  std::ofstream(pause).put('\n');
  // One action of each kind is tried: coordinates, focus, clipboard write and activation. Each
  // must be refused with the paused message and leave the recorded call count unchanged.
  for (auto [tool, args] : {std::pair{"computer_click", R"({"x":1,"y":1})"},
                            {"computer_type", R"({"text":"x"})"},
                            {"computer_clipboard", R"({"action":"set","text":"x"})"},
                            {"computer_activate_app", R"({"name":"notepad"})"}}) {
    const size_t before = h.p.calls().size();
    const Reply r = h.call(tool, args);
    EXPECT_TRUE(r.isError) << tool;
    ASSERT_FALSE(r.items.empty());
    EXPECT_NE(r.items[0].find("已暂停"), std::string::npos) << r.items[0];
    EXPECT_EQ(h.p.calls().size(), before) << tool << " touched the desktop";
  }
  // Observing calls and a clipboard read stay allowed while paused.
  EXPECT_FALSE(h.call("computer_get_app_state", R"({"app":"notepad"})").isError);
  EXPECT_FALSE(h.call("computer_clipboard", R"({"action":"get"})").isError);
  // The next action after removal runs again, so the file's presence is judged on each call.
  fs::remove(pause);
  EXPECT_FALSE(acts().isError);
  // A link named like the file pauses too, wherever it points (where the
  // system makes links).
  std::error_code linkFailed;
  // A dangling symlink at the pause path also pauses. The check is skipped where creating links
  // fails.
  fs::create_symlink(dir / "nowhere", pause, linkFailed);
  if (!linkFailed) {
    EXPECT_TRUE(acts().isError);
  }
  fs::remove_all(dir);
}

// A policy whose rule matches nothing present still leaves the same tool names registered. The
// unguarded server makes exactly one platform call for a key press, with no application or window
// lookup.
TEST(NoPolicy, ToolsAreRegisteredUnwrapped) {
  Harness plain;
  Harness guarded({}, Policy{.denyApps = {"nothing-here"}});
  EXPECT_EQ(plain.server.Names(), guarded.server.Names());
  // Without a rule nothing is asked of the desktop beyond the tool's own.
  desktop(plain);
  plain.call("computer_key", R"({"key":"enter"})");
  EXPECT_EQ(plain.p.calls(), std::vector<std::string>{"Key(\"enter\")"});
}

}  // namespace
}  // namespace oxel::computer
