// The user's rules through the built program: each refuses before any
// acting script runs, and lets the rest through, on the fake interpreter's
// desktop (notepad in front; a terminal beside it).
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "fake_desktop.h"
#include "mcp_client.h"
#include "base/format.h"

namespace oxel::e2e {
namespace {

namespace fs = std::filesystem;

// The clicked points rely on these windows: (50,50) lands on notepad, (450,50) on the terminal,
// and (700,500) on neither.
constexpr std::string_view kTwoApps =
    "display\t1\t0\t0\t800\t600\t\\\\\\\\.\\\\DISPLAY1\n"
    "app\t4242\tnotepad\n"
    "app\t555\tWindowsTerminal\n"
    "window\t4242\t1001\t10\t20\t300\t200\t1\tNotes\n"
    "elem\t1001\t1\tEdit\t10\t40\t300\t150\t1\tV\teditor\tabc\t\n"
    "window\t555\t2002\t400\t20\t200\t100\t1\tTerminal\n"
    "elem\t2002\t1\tDocument\t400\t40\t200\t80\t1\tV\tshell\t\t\n"
    "foreground\t4242\n"
    "clipboard\t\n";

// The script kinds that change the desktop.
const std::set<std::string> kActingKinds = {"keys",   "type",     "pointer", "clipset",
                                       "clipclear", "activate", "action"};

// Each test starts the client through start() with its own flags. desk_ is declared before
// client_, so the environment is set before the program spawns, and the folder is removed only
// after the client is destroyed.
class Policy : public testing::Test {
 protected:
  void start(std::vector<std::string> args) {
    client_ = std::make_unique<McpClient>(programUnderTest(), args);
  }

  // Tests that already finished and reset the client skip the exit check.
  void TearDown() override {
    if (client_) {
      EXPECT_EQ(client_->finish(), 0);
    }
  }

  // The call's answer, refused or not as `refused` says; a refused call
  // must have run no acting script, and the log starts afresh.
  std::string call(const std::string& tool, const std::string& args, bool refused) {
    // Removing the log first means logLines shows only this call's scripts.
    fs::remove(desk_.dir() / "log");
    Reply r = client_->call(tool, args);
    EXPECT_EQ(r.isError, refused) << tool << " " << args << ": " << r.text;
    if (refused) {
      for (const std::string& l : desk_.logLines()) {
        // The kind is the text between "run\t" and the next tab, or the rest of the line when
        // there is none: "run\tkeys\tenter" gives "keys", and for "run\tclipset" find yields npos,
        // so substr runs to the end.
        EXPECT_FALSE(l.starts_with("run\t") && kActingKinds.contains(l.substr(4, l.find('\t', 4) - 4)))
            << tool << " ran " << l;
      }
    }
    return r.text;
  }

  // Whether the last call ran a script of that kind.
  bool ran(const std::string& kind) const {
    for (const std::string& l : desk_.logLines()) {
      // An exact match or a following tab is required, so "type" does not match a longer kind that
      // starts with it.
      if (l == "run\t" + kind || l.starts_with("run\t" + kind + "\t")) return true;
    }
    return false;
  }

  // Returns an id of the form s<digits>-<digits>, or an empty string after a failed expectation.
  std::string snapshot(const std::string& app) {
    const std::string text = call("computer_get_app_state", cat(R"({"app":")", app, R"("})"), false);
    std::smatch m;
    EXPECT_TRUE(std::regex_search(text, m, std::regex(R"(state_id=(s\d+-\d+))"))) << text;
    return m[1];
  }

  FakeDesktop desk_{"oxel-e2e-policy-", kTwoApps};
  std::unique_ptr<McpClient> client_;
};

TEST_F(Policy, DenyListRefusesTheApplicationByNameSnapshotPointAndFocus) {
  // The lowercase entry must still refuse "WindowsTerminal" and "WindowsTerminal.exe", so the test
  // expects the match to ignore case and the .exe suffix.
  start({"--deny-apps", "windowsterminal"});
  EXPECT_NE(call("computer_get_app_state", R"({"app":"WindowsTerminal"})", true)
                .find("策略拒绝：应用 \"WindowsTerminal\" 在 --deny-apps 中"),
            std::string::npos);
  call("computer_activate_app", R"({"name":"WindowsTerminal.exe"})", true);
  call("computer_click", R"({"x":450,"y":50})", true);
  call("computer_screenshot", R"({"window_id":2002})", true);

  // The same policy lets notepad through, and each allowed tool must reach its acting script.
  call("computer_click", R"({"x":50,"y":50})", false);
  EXPECT_TRUE(ran("pointer"));
  const std::string id = snapshot("notepad");
  call("computer_set_value", cat(R"({"state_id":")", id, R"(","index":2,"value":"x"})"), false);
  EXPECT_TRUE(ran("action"));
  call("computer_key", R"({"key":"enter"})", false);
  EXPECT_TRUE(ran("keys"));
}

TEST_F(Policy, AllowListFromAPolicyFileKeepsToItsApplication) {
  const fs::path file = desk_.dir() / "policy.json";
  std::ofstream(file) << R"({"allow_apps":["notepad"]})";
  start({"--policy", file.string()});
  call("computer_get_app_state", R"({"app":"WindowsTerminal"})", true);
  // Only notepad is allowed, so a click outside notepad's window is refused.
  call("computer_click", R"({"x":700,"y":500})", true);  // outside notepad's window
  // The text goes to the foreground notepad.
  call("computer_type", R"({"text":"hello"})", false);
  EXPECT_TRUE(ran("type"));
}

TEST_F(Policy, ReadOnlyListsAndRunsOnlyTheObservingTools) {
  start({"--read-only"});
  const json::Value list = client_->request("tools/list", "{}");
  std::vector<std::string> names;
  for (const json::Value& t : list.find("result")->find("tools")->items()) {
    names.push_back(t.find("name")->asString());
  }
  // The exact list, in this order, is all that read-only mode may offer.
  EXPECT_EQ(names, (std::vector<std::string>{"computer_get_app_state", "computer_list_apps",
                                             "computer_list_displays", "computer_screen_size",
                                             "computer_screenshot", "computer_wait"}));
  call("computer_click", R"({"x":50,"y":50})", true);
  call("computer_clipboard", R"({"action":"set","text":"x"})", true);
  // Observing tools still work on any app.
  snapshot("WindowsTerminal");
}

TEST_F(Policy, PauseFileStopsActionsWhileItExists) {
  const fs::path pause = desk_.dir() / "PAUSE";
  start({"--pause-file", pause.string()});
  call("computer_key", R"({"key":"enter"})", false);
  // Only the file's existence matters; it is left empty.
  std::ofstream(pause) << "";
  EXPECT_NE(call("computer_key", R"({"key":"enter"})", true).find("已暂停"), std::string::npos);
  call("computer_type", R"({"text":"x"})", true);
  // A snapshot is still allowed while paused.
  snapshot("notepad");
  fs::remove(pause);
  call("computer_key", R"({"key":"enter"})", false);
  EXPECT_TRUE(ran("keys"));
}

TEST_F(Policy, ConfirmationWithoutAWayToAskRefuses) {
  // The default capabilities declare no elicitation, so the program has no way to ask.
  start({"--confirm-apps", "notepad"});
  const std::string id = snapshot("notepad");
  EXPECT_NE(call("computer_set_value", cat(R"({"state_id":")", id, R"(","index":2,"value":"x"})"),
                 true)
                .find("需要用户确认"),
            std::string::npos);
  // The terminal is not on the confirm list, so this click needs no confirmation.
  call("computer_click", R"({"x":450,"y":50})", false);  // the terminal needs none
}

// A stateless-era client that declared elicitation is asked; its yes,
// brought back with the state, runs the action, and the log shows both.
TEST_F(Policy, ConfirmationThroughAStatelessClient) {
  const fs::path log = desk_.dir() / "audit.log";
  start({"--confirm-apps", "notepad", "--audit-log", log.string()});
  const std::string id = snapshot("notepad");
  // The version and the elicitation capability travel in each request's _meta instead of coming
  // from initialize.
  const std::string meta =
      R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28",)"
      R"("io.modelcontextprotocol/clientCapabilities":{"elicitation":{}}})";
  const std::string set =
      cat(R"("name":"computer_set_value","arguments":{"state_id":")", id, R"(","index":2,"value":"x"})");
  fs::remove(desk_.dir() / "log");
  const json::Value first = client_->request("tools/call", cat("{", set, ",", meta, "}"));
  const json::Value* asked = first.find("result");
  ASSERT_NE(asked, nullptr) << json::write(first);
  // The first answer asks instead of acting and carries a requestState.
  ASSERT_EQ(asked->find("resultType")->asString(), "input_required") << json::write(first);
  EXPECT_FALSE(ran("action"));
  // The retry repeats the call, adds the accepted answer under "confirm", and sends requestState
  // back unchanged.
  const std::string retry =
      cat("{", set, R"(,"inputResponses":{"confirm":{"action":"accept"}},"requestState":)",
          json::write(*asked->find("requestState")), ",", meta, "}");
  const json::Value second = client_->request("tools/call", retry);
  EXPECT_EQ(second.find("result")->find("isError"), nullptr) << json::write(second);
  EXPECT_TRUE(ran("action"));
  const std::string lines = slurp(log);
  EXPECT_NE(lines.find(R"("tool":"computer_set_value")"), std::string::npos) << lines;
  EXPECT_NE(lines.find(R"("outcome":"asked")"), std::string::npos) << lines;
  // The "asked" entry must come before the last "ok" entry.
  EXPECT_LT(lines.find(R"("outcome":"asked")"), lines.rfind(R"("outcome":"ok")")) << lines;
}

// An initialize-era client that declared elicitation is asked while the
// call waits; only its yes runs the action.
TEST_F(Policy, ConfirmationThroughAnInitializeEraClient) {
  // Built directly instead of through start() because the elicitation capability must be declared.
  client_ = std::make_unique<McpClient>(programUnderTest(),
                                        std::vector<std::string>{"--confirm-apps", "notepad"},
                                        std::chrono::seconds(20), R"({"elicitation":{}})");
  const std::string id = snapshot("notepad");
  struct Case {
    const char* action;
    bool runs;
  } cases[] = {{"accept", true}, {"decline", false}, {"cancel", false}};
  for (const Case& k : cases) {
    fs::remove(desk_.dir() / "log");
    // callAsync is needed because the program sends its own elicitation request before answering
    // the call.
    const int call = client_->callAsync(
        "computer_set_value", cat(R"({"state_id":")", id, R"(","index":2,"value":"hello"})"));
    const json::Value ask = client_->next();
    ASSERT_NE(ask.find("method"), nullptr) << json::write(ask);
    EXPECT_EQ(ask.find("method")->asString(), "elicitation/create");
    const std::string question = ask.find("params")->find("message")->asString();
    EXPECT_NE(question.find("computer_set_value"), std::string::npos) << question;
    EXPECT_NE(question.find("notepad"), std::string::npos) << question;
    EXPECT_NE(question.find("hello"), std::string::npos) << question;
    EXPECT_FALSE(ran("action")) << "nothing runs before the answer";
    // The ask's id is echoed as written JSON, so a string or a number id survives unchanged.
    client_->sendMessage(cat(R"({"jsonrpc":"2.0","id":)", json::write(*ask.find("id")),
                             R"(,"result":{"action":")", k.action, R"("}})"));
    const json::Value answer = client_->next();
    EXPECT_EQ(json::write(*answer.find("id")), std::to_string(call)) << json::write(answer);
    const json::Value* isError = answer.find("result")->find("isError");
    // Decline and cancel must end as errors, and only accept as success.
    EXPECT_EQ(isError != nullptr && isError->asBool(), !k.runs) << k.action << ": " << json::write(answer);
    EXPECT_EQ(ran("action"), k.runs) << k.action;
  }
}

// Every call, refused or not, is one JSON line; typed texts are kept as
// their length and digest.
TEST_F(Policy, AuditLogRecordsEveryCall) {
  const fs::path log = desk_.dir() / "audit.log";
  start({"--audit-log", log.string(), "--deny-apps", "WindowsTerminal"});
  call("computer_list_apps", "{}", false);
  call("computer_get_app_state", R"({"app":"WindowsTerminal"})", true);
  call("computer_type", R"({"text":"s3cret"})", false);
  // Finishing first lets the program exit before the log is read; the reset makes TearDown skip
  // its check.
  client_->finish();
  client_.reset();
  std::vector<json::Value> lines;
  std::istringstream in(slurp(log));
  for (std::string l; std::getline(in, l);) {
    auto v = json::parse(l);
    ASSERT_TRUE(v) << l;
    lines.push_back(*v);
  }
  // Three calls give exactly three lines, the refused one included.
  ASSERT_EQ(lines.size(), 3u) << slurp(log);
  for (const json::Value& l : lines) {
    EXPECT_EQ(l.find("transport")->asString(), "stdio");
    EXPECT_TRUE(l.find("time")->isString() && l.find("ms")->isNumber());
  }
  EXPECT_EQ(lines[0].find("tool")->asString(), "computer_list_apps");
  EXPECT_EQ(lines[0].find("outcome")->asString(), "ok");
  EXPECT_EQ(lines[1].find("outcome")->asString(), "refused");
  EXPECT_NE(lines[1].find("rule")->asString().find("--deny-apps"), std::string::npos);
  // A type call without an app is recorded under the foreground app.
  EXPECT_EQ(lines[2].find("app")->asString(), "notepad");
  // sha256("s3cret"), from Python's hashlib.
  EXPECT_EQ(json::write(*lines[2].find("args")),
            R"({"text":{"length":6,"sha256":"1ec1c26b50d5d3c58d9583181af8076655fe00756bf7285940ba3670f99fcba0"}})");
  // The typed text itself appears nowhere in the log.
  EXPECT_EQ(slurp(log).find("s3cret"), std::string::npos);
}

}  // namespace
}  // namespace oxel::e2e
