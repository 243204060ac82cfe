// The children of elements fetched together give the same rows as fetched
// one by one on web pages in Debian's browsers (Firefox ESR, Chromium):
// deep trees, their caches nearly empty, every element asked.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "browsers.h"
#include "desktop_app.h"
#include "linux/fetch_testing.h"

namespace oxel::computer {
namespace {

template <class B>
class Browser : public testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/oxel-fetch-browser.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    profile_ = dir;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(profile_, ec);
  }

  void expectSame(const std::string& page, size_t minRows) {
    desktoptest::App browser(B::argv(profile_, desktoptest::pageUrl(page)));
    fetchtest::expectSameBothWays(browser.pid(), minRows);
  }

  std::string profile_;
};

using Browsers = testing::Types<desktoptest::Firefox, desktoptest::Chromium>;
struct Names {
  template <class B>
  static std::string GetName(int) {
    return B::kName;
  }
};
TYPED_TEST_SUITE(Browser, Browsers, Names);

// A page of everyday parts (links, lists, a table, a form) and a form.
TYPED_TEST(Browser, PagesGiveTheSameRowsBothWays) {
  this->expectSame("page.html", 80);
  this->expectSame("form.html", 15);
}

}  // namespace
}  // namespace oxel::computer
