/*
 * Checks takePolicy: that every kind of option is taken, in both spellings, with name lists adding
 * up across repeats; that no option gives a policy with no rule and leaves the arguments alone;
 * that bad values fail naming the option; and that a policy file's rules join the command line's.
 */
#include "app/policy_options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/format.h"

namespace oxel::app {
namespace {

using Args = std::vector<std::string>;
using computer::Policy;

TEST(TakePolicy, TakesEachOptionAndLeavesTheRest) {
  Args args = {"serve",         "--addr",        "127.0.0.1:1", "--deny-apps", "cmd, pwsh",
               "-allow-apps=notepad", "--confirm-apps", "thunderbird", "--confirm-all",
               "--read-only",   "--pause-file",  "/tmp/STOP",   "--token",     "t",
               "--deny-apps=regedit"};
  // Starting at 1 skips the mode word; --addr and --token are no policy options and remain in
  // their order.
  auto p = takePolicy(args, 1);
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(p->denyApps, (std::vector<std::string>{"cmd", "pwsh", "regedit"}));
  EXPECT_EQ(p->allowApps, std::vector<std::string>{"notepad"});
  EXPECT_EQ(p->confirmApps, std::vector<std::string>{"thunderbird"});
  EXPECT_TRUE(p->confirmAll);
  EXPECT_TRUE(p->readOnly);
  EXPECT_EQ(p->pauseFile, "/tmp/STOP");
  EXPECT_EQ(args, (Args{"serve", "--addr", "127.0.0.1:1", "--token", "t"}));
}

TEST(TakePolicy, NoneGivenIsNoRule) {
  // The only --read-only comes after "--", so it is not taken and all four arguments remain.
  Args args = {"--image-budget", "5", "--", "--read-only"};
  auto p = takePolicy(args, 0);
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->any());
  EXPECT_EQ(args.size(), 4u);
}

TEST(TakePolicy, RefusesBadValues) {
  struct Case {
    Args args;
    const char* says;
  } cases[] = {
      {{"--deny-apps"}, "--deny-apps 缺少值"},
      {{"--deny-apps", "cmd,"}, "--deny-apps 的应用名不能为空"},
      {{"--read-only=yes"}, "--read-only 不带值"},
      {{"--pause-file="}, "--pause-file 的路径不能为空"},
      {{"--policy", "/nonexistent/oxel-policy.json"}, "无法读取"},
  };
  // The expected text need only appear within the message, since the unreadable-file error also
  // wraps the read failure.
  for (Case& c : cases) {
    auto p = takePolicy(c.args, 0);
    ASSERT_FALSE(p) << c.says;
    EXPECT_NE(p.error().message().find(c.says), std::string::npos) << p.error().message();
  }
}

TEST(TakePolicy, FileRulesJoinTheCommandLine) {
  namespace fs = std::filesystem;
  // The process id in the name keeps concurrent test runs from sharing one file.
  const fs::path file = fs::temp_directory_path() / cat("oxel-policy-", ::getpid(), ".json");
  std::ofstream(file) << R"({"deny_apps":["KeePassXC"],"pause_file":"/tmp/P","read_only":true})";
  Args args = {"--deny-apps", "cmd", "--policy", file.string()};
  auto p = takePolicy(args, 0);
  ASSERT_TRUE(p) << p.error().message();
  // "cmd" comes before the file's entry because --deny-apps is applied first and the file only
  // when --policy is reached.
  EXPECT_EQ(p->denyApps, (std::vector<std::string>{"cmd", "KeePassXC"}));
  EXPECT_TRUE(p->readOnly);
  EXPECT_EQ(p->pauseFile, "/tmp/P");

  // Rewrites the same file with an unknown rule name, which must fail when the file is parsed.
  std::ofstream(file) << R"({"deny":["cmd"]})";
  Args bad = {"--policy=" + file.string()};
  auto refused = takePolicy(bad, 0);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("未知的规则 \"deny\""), std::string::npos)
      << refused.error().message();
  fs::remove(file);
}

}  // namespace
}  // namespace oxel::app
