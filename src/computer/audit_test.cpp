/*
 * Tests the audit log in three parts: auditedArgs and utcTime on their own, AuditLog through an
 * in-memory sink whose failure the test can switch on, and the registered computer tools carrying
 * a log. In that last part a failed write must turn acting calls into errors while observing calls
 * still answer. The sink and a fixed clock make each written line fully predictable, so most
 * checks compare whole lines.
 */
#include "computer/audit.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "base/sha256.h"
#include "computer/tool_harness.h"

namespace oxel::computer {
namespace {

using namespace std::chrono;

TEST(AuditedArgs, FreeTextsBecomeLengthAndDigest) {
  const std::string typed = "hunter2 中文";
  // The length counts UTF-8 bytes, not characters: seven letters and digits, one blank and two
  // three-byte CJK characters make 14.
  const std::string digest = R"({"length":14,"sha256":")" + sha256Hex(typed) + R"("})";
  // The cases cover each free-text tool, keepTexts leaving the text whole, a tool with no free
  // text, a non-string text left as it is, and arguments that are no object, which are written as
  // one JSON string.
  struct Case {
    const char* tool;
    std::string args;
    bool keep;
    std::string want;
  } cases[] = {
      {"computer_type", R"({"text":"hunter2 中文","state_id":"s1","index":2})", false,
       R"({"text":)" + digest + R"(,"state_id":"s1","index":2})"},
      {"computer_set_value", R"({"value":"hunter2 中文"})", false, R"({"value":)" + digest + "}"},
      {"computer_clipboard", R"({"action":"set","text":"hunter2 中文"})", false,
       R"({"action":"set","text":)" + digest + "}"},
      {"computer_type", R"({"text":"hunter2"})", true, R"({"text":"hunter2"})"},
      {"computer_key", R"({"key":"ctrl+c"})", false, R"({"key":"ctrl+c"})"},
      {"computer_type", R"({"text":5})", false, R"({"text":5})"},
      {"computer_type", "[1,2]", false, R"("[1,2]")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json::write(auditedArgs(c.tool, c.args, c.keep)), c.want) << c.args;
  }
}

TEST(UtcTime, CalendarAndMilliseconds) {
  const auto at = [](int64_t ms) { return system_clock::time_point(milliseconds(ms)); };
  EXPECT_EQ(utcTime(at(0)), "1970-01-01T00:00:00.000Z");
  // This is the last millisecond of a leap day, so it checks both February's length in the
  // calendar and that milliseconds are cut off rather than rounded into the next second.
  EXPECT_EQ(utcTime(at(1709251199999)), "2024-02-29T23:59:59.999Z");
  EXPECT_EQ(utcTime(at(1797450601123)), "2026-12-16T19:50:01.123Z");
}

// Keeps each write; fails them all once told to.
class Lines final : public ByteSink {
 public:
  // The references let the test switch failure on and read the lines after the AuditLog has taken
  // ownership of the sink; the sink's own mutex keeps the vector consistent under concurrent
  // writes.
  explicit Lines(std::vector<std::string>& into, bool& failing) : into_(into), failing_(failing) {}
  bool write(std::string_view bytes) override {
    std::lock_guard lock(mu_);
    if (failing_) return false;
    into_.emplace_back(bytes);
    return true;
  }

 private:
  std::mutex mu_;
  std::vector<std::string>& into_;
  bool& failing_;
};

struct Logged {
  std::vector<std::string> lines;
  bool failing = false;
  // A fixed clock gives every line the same known time field.
  std::shared_ptr<AuditLog> log(bool keepTexts = false) {
    return std::make_shared<AuditLog>(std::make_unique<Lines>(lines, failing), keepTexts,
                                      [] { return system_clock::time_point(milliseconds(1797450601123)); });
  }
};

TEST(AuditLog, OneLinePerEntryWithEveryField) {
  Logged out;
  auto log = out.log();
  ASSERT_TRUE(log->record({.peer = "http 127.0.0.1:5000", .tool = "computer_click",
                           .args = R"({"x":1,"y":2})", .app = AppInfo{.pid = 7, .name = "cmd"},
                           .outcome = AuditEntry::Outcome::kRefused,
                           .message = "策略拒绝：应用 \"cmd\" 在 --deny-apps 中",
                           .took = milliseconds(3)}));
  ASSERT_TRUE(log->record({.peer = "stdio", .tool = "computer_wait", .args = "{}",
                           .outcome = AuditEntry::Outcome::kError, .message = "line\nbreak"}));
  ASSERT_EQ(out.lines.size(), 2u);
  // The peer "http ADDRESS" is split into transport and peer; a refusal's message goes under
  // "rule", the app appears as name and pid, and took appears as ms.
  EXPECT_EQ(out.lines[0],
            R"({"time":"2026-12-16T19:50:01.123Z","transport":"http","peer":"127.0.0.1:5000",)"
            R"("tool":"computer_click","args":{"x":1,"y":2},"app":"cmd","pid":7,)"
            R"("outcome":"refused","rule":"策略拒绝：应用 \"cmd\" 在 --deny-apps 中","ms":3})"
            "\n");
  // With no app, the app and pid keys are left out and stdio gives an empty peer. The error goes
  // under "error" with its newline escaped, so the entry stays one line, and the default took is
  // written as 0.
  EXPECT_EQ(out.lines[1],
            R"({"time":"2026-12-16T19:50:01.123Z","transport":"stdio","peer":"",)"
            R"("tool":"computer_wait","args":{},"outcome":"error","error":"line\nbreak","ms":0})"
            "\n");
}

TEST(AuditLog, AFailedWriteBreaksItForGood) {
  Logged out;
  auto log = out.log();
  out.failing = true;
  EXPECT_FALSE(log->record({.tool = "computer_wait", .args = "{}"}));
  // A failed write is sticky: after the sink works again, healthy() still reports the stop, record
  // still fails, and no line reaches the sink.
  out.failing = false;
  EXPECT_FALSE(log->healthy());
  EXPECT_FALSE(log->record({.tool = "computer_wait", .args = "{}"}));
  EXPECT_TRUE(out.lines.empty());
}

TEST(AuditLog, CallsAtOnceWriteWholeLines) {
  Logged out;
  auto log = out.log();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) (void)log->record({.peer = "stdio", .tool = "computer_wait", .args = "{}"});
    });
  }
  for (auto& th : threads) th.join();
  // Four threads times 50 calls makes 200, and every call must land as its own whole line.
  ASSERT_EQ(out.lines.size(), 200u);
  for (const std::string& l : out.lines) {
    EXPECT_TRUE(l.starts_with("{\"time\"") && l.ends_with("}\n")) << l;
  }
}

// Through the registered tools: each call is recorded with its outcome and
// application, and a log that breaks stops the actions, not observation.
TEST(AuditedTools, EveryCallIsRecordedAndABrokenLogStopsActions) {
  Logged out;
  // Both this harness and the tools' environment deny the application cmd, so the app-state call
  // below is refused by policy.
  Harness h({}, Policy{.denyApps = {"cmd"}});
  h.p.answers.apps = std::vector<AppInfo>{{.pid = 42, .name = "记事本", .frontmost = true}};
  // A fresh harness whose tools carry the log.
  mcp::Server server{"test", "0"};
  ToolEnv env{.store = &h.store, .sleep = [](milliseconds) {}, .policy = Policy{.denyApps = {"cmd"}},
              .audit = out.log()};
  registerComputerTools(server, h.p, env);
  // Stores a snapshot whose index 2 the type call targets; the application set above is the one
  // its line reports.
  const std::string id = h.snap(standardDump());
  auto call = [&](std::string_view tool, std::string_view args) {
    return Harness::toReply(server.callTool(
        Context::background().withPeer("stdio"),
        cat(R"({"name":")", tool, R"(","arguments":)", args, "}")));
  };
  EXPECT_FALSE(call("computer_type", cat(R"({"state_id":")", id, R"(","index":2,"text":"pw"})")).isError);
  EXPECT_TRUE(call("computer_get_app_state", R"({"app":"cmd"})").isError);
  ASSERT_EQ(out.lines.size(), 2u);
  // The typed "pw" is logged as length 2 and its digest, never as the text itself.
  EXPECT_NE(out.lines[0].find(cat(R"("text":{"length":2,"sha256":")", sha256Hex("pw"), R"("}})")),
            std::string::npos) << out.lines[0];
  EXPECT_NE(out.lines[0].find(R"("app":"记事本","pid":42,"outcome":"ok")"), std::string::npos)
      << out.lines[0];
  EXPECT_NE(out.lines[1].find(R"("outcome":"refused","rule":"策略拒绝：应用 \"cmd\" 在 --deny-apps 中")"),
            std::string::npos) << out.lines[1];

  // The write fails after the keys went: the answer says so.
  out.failing = true;
  // The key is sent before the write fails, so the answer is an error saying the call ran but was
  // not recorded.
  const Reply acted = call("computer_key", R"({"key":"enter"})");
  EXPECT_TRUE(acted.isError);
  EXPECT_NE(acted.items[0].find("调用已执行，但未能记入审计日志"), std::string::npos) << acted.items[0];
  // From then on no key is sent; observing still answers.
  const std::vector<std::string> before = h.p.calls();
  const Reply broke = call("computer_key", R"({"key":"enter"})");
  EXPECT_TRUE(broke.isError);
  EXPECT_NE(broke.items[0].find("审计日志无法写入"), std::string::npos) << broke.items[0];
  const std::vector<std::string> after = h.p.calls();
  // After the log broke, the only platform call is the application lookup and no key goes out, yet
  // listing apps still succeeds.
  EXPECT_EQ(std::vector<std::string>(after.begin() + before.size(), after.end()),
            std::vector<std::string>{"Apps()"});
  EXPECT_FALSE(call("computer_list_apps", "{}").isError);
}

}  // namespace
}  // namespace oxel::computer
