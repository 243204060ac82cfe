// Tests of the X connection on the live test desktop.
#include <gtest/gtest.h>

#include "linux/xconn.h"

namespace oxel::computer::x11 {
namespace {

TEST(XConnection, OpensAndReportsProtocolErrorsAsValues) {
  auto c = Connection::open();
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_TRUE(c->sync("nothing sent"));
  // A request on a window that does not exist fails the next check only.
  XMapWindow(c->get(), 0x7ffffff0);
  auto st = c->sync("map");
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().message().find("map: "), std::string::npos);
  EXPECT_TRUE(c->sync("after"));
}

}  // namespace
}  // namespace oxel::computer::x11
