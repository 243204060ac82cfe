// Debian's browsers as the desktop tests and benchmarks start them: on this
// closed network, with a new, empty profile, their accessibility trees on,
// and a page of tests/desktop/pages.
#pragma once

#include <string>
#include <vector>

namespace oxel::desktoptest {

/// The file:// address of a page of tests/desktop/pages ("form.html").
std::string pageUrl(const std::string& page);

/// Firefox ESR showing `url`, its profile in the folder `profile` (which
/// must exist); nothing fetched, no first-run pages, its output dropped.
struct Firefox {
  static constexpr const char* kName = "Firefox";
  static constexpr const char* kApp = "firefox-esr";
  static std::vector<std::string> argv(const std::string& profile, const std::string& url);
};

/// Chromium likewise.
struct Chromium {
  static constexpr const char* kName = "Chromium";
  static constexpr const char* kApp = "chromium";
  static std::vector<std::string> argv(const std::string& profile, const std::string& url);
};

}  // namespace oxel::desktoptest
