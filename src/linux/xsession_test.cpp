/*
 * Checks the size parser against valid, boundary and malformed strings, comparing the whole error
 * message, and checks that with an unusable PATH the desktop refuses to start with a one-line
 * kNotFound error naming the missing packages.
 */
#include "linux/xsession.h"

#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/format.h"

namespace oxel::computer {
namespace {

struct SizeCase {
  std::string text;
  std::optional<DesktopSize> want;
};

TEST(DesktopSize, ParsesWidthByHeightWithinBounds) {
  // "0800" shows that leading zeros are accepted, "99999999999x1" exceeds the five-digit cap, and
  // the full-width digits fail the ASCII test.
  const SizeCase cases[] = {
      {"1920x1080", DesktopSize{1920, 1080}}, {"64x64", DesktopSize{64, 64}},
      {"8192x8192", DesktopSize{8192, 8192}}, {"0800x600", DesktopSize{800, 600}},
      {"63x600", {}},  {"800x8193", {}}, {"800X600", {}}, {"800x", {}}, {"x600", {}},
      {"", {}},        {"800x600x24", {}}, {"+800x600", {}}, {"800 x600", {}},
      {"99999999999x1", {}}, {"１９２０x1080", {}},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = parseDesktopSize(c.text);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(*got, *c.want);
    } else {
      EXPECT_EQ(got.error().message(),
                cat("虚拟桌面尺寸 ", quote(c.text),
                    " 无效：应为 宽x高，各在 64–8192 像素之间（如 1920x1080）"));
    }
  }
}

// Restores an environment variable on scope exit.
class EnvGuard {
 public:
  // Records whether the variable was set at all, so the destructor can unset it rather than set it
  // to an empty value.
  explicit EnvGuard(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
  }
  ~EnvGuard() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(VirtualDesktop, MissingProgramsAreNamedByTheirPackagesInOneLine) {
  EnvGuard path("PATH");
  ::setenv("PATH", "/nonexistent", 1);
  auto missing = missingDesktopPackages();
  // At least two, because the accessibility service file does not depend on PATH and may or may
  // not exist.
  ASSERT_GE(missing.size(), 2u);
  EXPECT_EQ(missing[0], "xvfb");
  EXPECT_EQ(missing[1], "dbus-daemon");
  // start fails at the package check, before it creates a folder or changes the environment.
  auto d = VirtualDesktop::start(DesktopSize{}, nullptr);
  ASSERT_FALSE(d.has_value());
  EXPECT_TRUE(d.error().is(ErrorKind::kNotFound));
  EXPECT_EQ(d.error().message().find('\n'), std::string::npos);
  EXPECT_TRUE(d.error().message().starts_with("虚拟桌面缺少软件包：xvfb dbus-daemon"))
      << d.error().message();
}

}  // namespace
}  // namespace oxel::computer
