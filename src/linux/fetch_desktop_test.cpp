// The children of elements fetched together (with the application's cache
// of its tree where it offers one) give the same rows as fetched one by
// one, on the test application and on third-party applications of each
// toolkit: GTK 3 (the widget factory, an editor), GTK 4 (no cache), Qt 5
// (another cache layout).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop_app.h"
#include "linux/fetch_testing.h"

namespace oxel::computer {
namespace {

struct Case {
  const char* name;
  std::vector<std::string> argv;
  size_t minRows;  // the application is laid out once it shows this many
};

class SameRows : public testing::TestWithParam<Case> {};

TEST_P(SameRows, TogetherAsOneByOne) {
  desktoptest::App app(GetParam().argv);
  fetchtest::expectSameBothWays(app.pid(), GetParam().minRows);
}

std::vector<Case> cases() {
  return {
      // The row cap, a table of cells made on demand, and the cache.
      {"TestApp", {desktoptest::testAppPath(), "--buttons", "300"}, 300},
      {"Gtk3WidgetFactory", {"gtk3-widget-factory"}, 50},
      {"Gtk4WidgetFactory", {"env", "GSK_RENDERER=cairo", "gtk4-widget-factory"}, 50},
      {"Mousepad", {"mousepad"}, 10},
      {"FeatherPad", {"featherpad"}, 10},
  };
}

INSTANTIATE_TEST_SUITE_P(Applications, SameRows, testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace oxel::computer
