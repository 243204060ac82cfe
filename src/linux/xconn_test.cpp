// The X connection without a desktop: a missing display is an error value.
#include <gtest/gtest.h>

#include <cstdlib>

#include "linux/xconn.h"

namespace oxel::computer::x11 {
namespace {

TEST(XConnection, NoDisplayIsAnErrorNamingIt) {
  const char* old = std::getenv("DISPLAY");
  std::string saved = old ? old : "";
  setenv("DISPLAY", ":4095", 1);  // no server listens there
  auto c = Connection::open();
  if (old) setenv("DISPLAY", saved.c_str(), 1); else unsetenv("DISPLAY");
  ASSERT_FALSE(c);
  EXPECT_NE(c.error().message().find("\":4095\""), std::string::npos)
      << c.error().message();
}

}  // namespace
}  // namespace oxel::computer::x11
