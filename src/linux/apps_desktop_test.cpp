// Applications on the live test desktop: listing, activating a running one
// and starting one that is not.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>

#include "desktop_app.h"
#include "linux/linux_platform.h"

namespace oxel::computer {
namespace {

using desktoptest::App;
using desktoptest::eventually;

const Context& bg() {
  static const Context ctx = Context::background();
  return ctx;
}

std::vector<AppInfo> apps(linuxPlatform& p) {
  auto r = p.Apps(bg());
  EXPECT_TRUE(r) << r.error().message();
  return r.value_or(std::vector<AppInfo>{});
}

std::optional<AppInfo> appOf(linuxPlatform& p, int64_t pid) {
  for (AppInfo& a : apps(p)) {
    if (a.PID == pid) return a;
  }
  return std::nullopt;
}

std::vector<int64_t> pidsNamed(linuxPlatform& p, std::string_view name) {
  std::vector<int64_t> out;
  for (const AppInfo& a : apps(p)) {
    if (a.Name == name) out.push_back(a.PID);
  }
  return out;
}

// The name is longer than the 15 bytes the kernel keeps as comm.
constexpr const char* kFactory = "gtk3-widget-factory";

TEST(Apps, ListsWindowOwnersByFullNameAndMarksTheFrontmost) {
  linuxPlatform p;
  App factory({kFactory});
  App testApp({desktoptest::testAppPath()});
  ASSERT_TRUE(eventually([&] {
    return appOf(p, factory.pid()) && appOf(p, testApp.pid());
  }));
  EXPECT_EQ(appOf(p, factory.pid())->Name, kFactory);
  EXPECT_EQ(appOf(p, testApp.pid())->Name, "oxel-testapp");
  EXPECT_EQ(appOf(p, factory.pid())->BundleID, "");

  const std::vector<AppInfo> all = apps(p);
  EXPECT_TRUE(std::ranges::is_sorted(all, {}, [](const AppInfo& a) {
    return std::tie(a.Name, a.PID);
  }));
  EXPECT_TRUE(std::ranges::none_of(all, [](const AppInfo& a) { return a.PID == 0; }));

  for (const auto& [front, back] :
       {std::pair{&factory, &testApp}, std::pair{&testApp, &factory}}) {
    const std::string name = appOf(p, front->pid())->Name;
    auto st = p.ActivateApp(bg(), name);
    ASSERT_TRUE(st) << st.error().message();
    const std::vector<AppInfo> now = apps(p);
    EXPECT_EQ(std::ranges::count_if(now, &AppInfo::Frontmost), 1) << name;
    EXPECT_TRUE(appOf(p, front->pid())->Frontmost) << name;
    EXPECT_FALSE(appOf(p, back->pid())->Frontmost) << name;
  }
}

// A running application is found by its name, exactly or in another case,
// and not started a second time.
TEST(Apps, ActivatingARunningAppFocusesItInsteadOfStartingIt) {
  linuxPlatform p;
  App factory({kFactory});
  App testApp({desktoptest::testAppPath()});
  ASSERT_TRUE(eventually([&] {
    return appOf(p, factory.pid()) && appOf(p, testApp.pid());
  }));
  for (const std::string name : {"GTK3-Widget-Factory", "oxel-testapp", kFactory}) {
    auto st = p.ActivateApp(bg(), name);
    ASSERT_TRUE(st) << name << ": " << st.error().message();
    const int64_t want = name == "oxel-testapp" ? testApp.pid() : factory.pid();
    EXPECT_TRUE(appOf(p, want)->Frontmost) << name;
  }
  EXPECT_EQ(pidsNamed(p, kFactory), std::vector<int64_t>{factory.pid()});
}

TEST(Apps, ActivatingAnAppThatDoesNotRunStartsIt) {
  linuxPlatform p;
  ASSERT_TRUE(pidsNamed(p, kFactory).empty());
  auto st = p.ActivateApp(bg(), kFactory);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_TRUE(eventually([&] { return pidsNamed(p, kFactory).size() == 1; }));
  for (int64_t pid : pidsNamed(p, kFactory)) ::kill(static_cast<pid_t>(pid), SIGKILL);
}

TEST(Apps, ActivatingWhatCannotBeStartedFails) {
  linuxPlatform p;
  const struct {
    std::string name;
    bool notFound;
  } cases[] = {
      {"oxel-no-such-program", true},
      {"", true},
      // A name is a program's name: no paths, no command lines.
      {"/usr/bin/gtk3-widget-factory", false},
      {"../bin/gtk3-widget-factory", false},
      {"gtk3-widget-factory --version", true},
      {std::string("gtk3-widget-factory\0x", 21), false},
  };
  for (const auto& c : cases) {
    auto st = p.ActivateApp(bg(), c.name);
    ASSERT_FALSE(st) << quote(c.name);
    EXPECT_EQ(st.error().is(ErrorKind::kNotFound), c.notFound)
        << quote(c.name) << ": " << st.error().message();
    EXPECT_TRUE(st.error().message().starts_with(
        cat("无法启动/聚焦应用 ", quote(c.name),
            "（名称见 computer_list_apps，通常为不带 .exe 的进程名）: ")))
        << st.error().message();
  }
  EXPECT_TRUE(pidsNamed(p, kFactory).empty());
}

}  // namespace
}  // namespace oxel::computer
