#include "browsers.h"

#include <unistd.h>

#include <fstream>

namespace oxel::desktoptest {
namespace {

// A command line whose output is discarded.
std::vector<std::string> quiet(std::vector<std::string> argv) {
  std::vector<std::string> out{"sh", "-c", R"(exec "$@" >/dev/null 2>&1)", "sh"};
  out.insert(out.end(), argv.begin(), argv.end());
  return out;
}

}  // namespace

std::string pageUrl(const std::string& page) {
  return std::string("file://") + OXEL_TEST_PAGES + "/" + page;
}

std::vector<std::string> Firefox::argv(const std::string& profile, const std::string& url) {
  // Firefox builds its accessibility tree only for a desktop that asks
  // for one (GNOME_ACCESSIBILITY); the preferences keep its first run
  // quiet and offline.
  std::ofstream(profile + "/user.js")
      << R"(user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("browser.aboutwelcome.enabled", false);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("app.update.disabledForTesting", true);
user_pref("network.captive-portal-service.enabled", false);
user_pref("network.connectivity-service.enabled", false);
)";
  return quiet({"env", "GNOME_ACCESSIBILITY=1", "firefox-esr", "--no-remote",
                "--new-instance", "--profile", profile, url});
}

std::vector<std::string> Chromium::argv(const std::string& profile, const std::string& url) {
  // Chromium joins the accessibility bus only when told to
  // (ACCESSIBILITY_ENABLED) and builds the page's tree only with
  // --force-renderer-accessibility.
  std::vector<std::string> a{"env", "ACCESSIBILITY_ENABLED=1", "chromium",
                             "--force-renderer-accessibility", "--no-first-run",
                             "--no-default-browser-check", "--disable-background-networking",
                             "--disable-component-update", "--disable-sync",
                             "--user-data-dir=" + profile};
  if (geteuid() == 0) a.push_back("--no-sandbox");
  a.push_back(url);
  return quiet(a);
}

}  // namespace oxel::desktoptest
