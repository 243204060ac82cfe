#include "process/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace oxel::files {
namespace {

class Files : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("oxel-files-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string at(const std::string& name) const { return (dir_ / name).string(); }
  std::filesystem::path dir_;
};

TEST_F(Files, CreatesOwnerOnlyAndNeverReuses) {
  const std::string p = at("a.ps1");
  ASSERT_EQ(createNewFile(p, "first"), true);
  struct stat st{};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(createNewFile(p, "second"), false);
  EXPECT_EQ(readFile(p), std::string("first"));
}

TEST_F(Files, NeverFollowsAPlantedLink) {
  const std::string victim = at("victim"), link = at("planted.ps1");
  ASSERT_EQ(createNewFile(victim, "keep"), true);
  ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
  EXPECT_EQ(createNewFile(link, "evil"), false);
  const std::string dangling = at("dangling.ps1");
  ASSERT_EQ(::symlink(at("nowhere").c_str(), dangling.c_str()), 0);
  EXPECT_EQ(createNewFile(dangling, "evil"), false);
  EXPECT_FALSE(std::filesystem::exists(at("nowhere")));
  EXPECT_EQ(readFile(victim), std::string("keep"));
}

TEST_F(Files, ReadAndRemoveReportErrors) {
  EXPECT_FALSE(readFile(at("missing")).has_value());
  EXPECT_FALSE(removeFile(at("missing")).has_value());
  EXPECT_FALSE(createNewFile(at("no/such/dir.ps1"), "x").has_value());
  const std::string p = at("bytes");
  const std::string bytes("\0\xff\xfe\r\n", 5);
  ASSERT_EQ(createNewFile(p, bytes), true);
  EXPECT_EQ(readFile(p), std::string(bytes));
  EXPECT_TRUE(removeFile(p).has_value());
  EXPECT_FALSE(std::filesystem::exists(p));
}

}  // namespace
}  // namespace oxel::files
