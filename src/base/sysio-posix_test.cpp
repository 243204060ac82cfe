#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/format.h"
#include "base/sysio.h"

namespace oxel::sysio {
namespace {

namespace fs = std::filesystem;

class PrivateFile : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / cat("oxel-private-", ::getpid());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string file(const std::string& name, const std::string& text, mode_t mode) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << text;
    ::chmod(p.c_str(), mode);
    return p.string();
  }

  fs::path dir_;
};

TEST_F(PrivateFile, ReadsWhatOnlyItsOwnerMayRead) {
  for (mode_t mode : {0600, 0400, 0700}) {
    auto got = readPrivateFile(file("t", "s3cret\n", mode), 100);
    ASSERT_TRUE(got) << std::oct << mode << ": " << got.error().message();
    EXPECT_EQ(*got, "s3cret\n");
  }
}

TEST_F(PrivateFile, RefusesWhatOthersMayReachOrWhatIsNoSecretFile) {
  const struct {
    const char* what;
    std::string path;
    const char* says;
  } cases[] = {
      {"group readable", file("g", "x", 0640), "权限 640"},
      {"world readable", file("o", "x", 0604), "权限 604"},
      {"group writable only", file("w", "x", 0620), "权限 620"},
      {"too long", file("l", std::string(101, 'x'), 0600), "超过 100 字节"},
      {"a folder", dir_.string(), "不是普通文件"},
      {"missing", (dir_ / "none").string(), "No such file"},
  };
  for (const auto& c : cases) {
    auto got = readPrivateFile(c.path, 100);
    ASSERT_FALSE(got) << c.what;
    EXPECT_NE(got.error().message().find(c.says), std::string::npos)
        << c.what << ": " << got.error().message();
  }
}

}  // namespace
}  // namespace oxel::sysio
