#include "computer/policy.h"

#include <gtest/gtest.h>

#include "base/format.h"

namespace oxel::computer {
namespace {

TEST(NamesApp, FoldsCaseAndExeOnEitherSideAndKnowsBundleIds) {
  const AppInfo notepad{.pid = 1, .name = "Notepad"};
  const AppInfo mail{.pid = 2, .name = "Thunderbird", .bundleId = "org.mozilla.Thunderbird"};
  struct Case {
    std::string rule;
    const AppInfo& app;
    bool names;
  } cases[] = {
      {"notepad", notepad, true},        {"NOTEPAD.EXE", notepad, true},
      {" notepad ", notepad, true},      {"note", notepad, false},
      {"notepad2", notepad, false},      {"", notepad, false},
      {"org.mozilla.thunderbird", mail, true}, {"thunderbird.exe", mail, true},
      {"org.mozilla", mail, false},
  };
  for (const Case& c : cases) EXPECT_EQ(namesApp(c.rule, c.app), c.names) << c.rule;
  EXPECT_TRUE(namesApp("notepad", AppInfo{.name = "notepad.exe"}));
}

TEST(Policy, DenyWinsOverAllowAndEachRefusalNamesItsOption) {
  Policy p{.allowApps = {"notepad", "cmd"}, .denyApps = {"cmd"}};
  EXPECT_EQ(p.appRefusal(AppInfo{.name = "Notepad"}), std::nullopt);
  EXPECT_EQ(p.appRefusal(AppInfo{.name = "cmd"}), "应用 \"cmd\" 在 --deny-apps 中");
  EXPECT_EQ(p.appRefusal(AppInfo{.name = "calc"}), "应用 \"calc\" 不在 --allow-apps 中");
  EXPECT_EQ(Policy{.denyApps = {"cmd"}}.appRefusal(AppInfo{.name = "calc"}), std::nullopt);
}

TEST(Policy, ConfirmationByListOrForAll) {
  const AppInfo mail{.name = "thunderbird"};
  EXPECT_TRUE(Policy{.confirmApps = {"Thunderbird"}}.needsConfirmation(&mail));
  EXPECT_FALSE(Policy{.confirmApps = {"Thunderbird"}}.needsConfirmation(nullptr));
  EXPECT_TRUE(Policy{.confirmAll = true}.needsConfirmation(nullptr));
  EXPECT_FALSE(Policy{}.needsConfirmation(&mail));
}

TEST(Policy, AnyRuleAtAll) {
  EXPECT_FALSE(Policy{}.any());
  for (const Policy& p : {Policy{.allowApps = {"a"}}, Policy{.denyApps = {"a"}},
                          Policy{.confirmApps = {"a"}}, Policy{.confirmAll = true},
                          Policy{.readOnly = true}, Policy{.pauseFile = "/tmp/p"}}) {
    EXPECT_TRUE(p.any());
  }
}

TEST(AppList, SplitsOnCommasAndRefusesEmptyNames) {
  EXPECT_EQ(appList("--deny-apps", "cmd, powershell ,KeePassXC").value(),
            (std::vector<std::string>{"cmd", "powershell", "KeePassXC"}));
  EXPECT_EQ(appList("--deny-apps", "cmd").value(), std::vector<std::string>{"cmd"});
  for (const char* bad : {"", "cmd,", ",cmd", "cmd,,x", " "}) {
    auto r = appList("--deny-apps", bad);
    ASSERT_FALSE(r) << quote(bad);
    EXPECT_NE(r.error().message().find("--deny-apps"), std::string::npos);
  }
}

TEST(PolicyFromJson, ReadsEveryRule) {
  auto p = policyFromJson(R"({"allow_apps":["notepad"],"deny_apps":["cmd","pwsh"],
      "confirm_apps":["thunderbird"],"confirm_all":false,"read_only":true,
      "pause_file":"/home/u/Desktop/STOP"})");
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(p->allowApps, std::vector<std::string>{"notepad"});
  EXPECT_EQ(p->denyApps, (std::vector<std::string>{"cmd", "pwsh"}));
  EXPECT_EQ(p->confirmApps, std::vector<std::string>{"thunderbird"});
  EXPECT_FALSE(p->confirmAll);
  EXPECT_TRUE(p->readOnly);
  EXPECT_EQ(p->pauseFile, "/home/u/Desktop/STOP");
  EXPECT_FALSE(policyFromJson("{}")->any());
}

TEST(PolicyFromJson, RefusesWhatItCannotApply) {
  struct Case {
    const char* text;
    const char* says;
  } cases[] = {
      {"", "不是有效的 JSON"},
      {"[]", "应为 JSON 对象"},
      {R"({"deny_app":["cmd"]})", "未知的规则 \"deny_app\""},
      {R"({"deny_apps":"cmd"})", "deny_apps 应为名称数组"},
      {R"({"deny_apps":["cmd",""]})", "非空的名称"},
      {R"({"deny_apps":[3]})", "非空的名称"},
      {R"({"read_only":"yes"})", "read_only 应为 true 或 false"},
      {R"({"pause_file":""})", "pause_file 应为非空路径"},
  };
  for (const Case& c : cases) {
    auto p = policyFromJson(c.text);
    ASSERT_FALSE(p) << c.text;
    EXPECT_NE(p.error().message().find(c.says), std::string::npos) << p.error().message();
  }
}

TEST(Policy, AddJoinsListsAndKeepsEverySwitch) {
  Policy p{.denyApps = {"cmd"}, .readOnly = true, .pauseFile = "/a"};
  p.add(Policy{.denyApps = {"pwsh"}, .confirmAll = true});
  EXPECT_EQ(p.denyApps, (std::vector<std::string>{"cmd", "pwsh"}));
  EXPECT_TRUE(p.readOnly);
  EXPECT_TRUE(p.confirmAll);
  EXPECT_EQ(p.pauseFile, "/a");
  p.add(Policy{.pauseFile = "/b"});
  EXPECT_EQ(p.pauseFile, "/b");
}

}  // namespace
}  // namespace oxel::computer
