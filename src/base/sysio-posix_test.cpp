/*
 * Checks readPrivateFile and openLog on real files in a per-process temporary directory, where
 * file writes the text first and then sets the mode. Refusals are matched by a fragment of their
 * error message. The log tests check that a log is created as 0600, that it is appended to across
 * reopenings, and that links and FIFOs are refused.
 */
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
    // The temporary stream is closed at the end of this statement, before chmod runs; chmod then
    // sets the exact mode, unaffected by the umask.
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
  // How each case is refused: 0620 counts because any group or other bit does; 101 bytes exceed
  // the limit of 100 passed below; the directory opens but is not a regular file; the missing path
  // fails at open with the strerror text.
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

TEST_F(PrivateFile, LogIsMadeOwnerOnlyAndAppendedTo) {
  const std::string path = (dir_ / "audit.log").string();
  for (const char* line : {"one\n", "two\n"}) {
    auto log = openLog(path);
    ASSERT_TRUE(log) << log.error().message();
    EXPECT_TRUE((*log)->write(line));
  }
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "one\ntwo\n");

  // A log of ours that others could read is closed to them.
  const std::string open = file("open.log", "old\n", 0644);
  ASSERT_TRUE(openLog(open));
  ASSERT_EQ(::stat(open.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Each open fails before anything is written: the symlink with ELOOP from O_NOFOLLOW, the hard
// link by its link count of 2, and the FIFO with ENXIO, since a non-blocking open for writing
// finds no reader.
TEST_F(PrivateFile, LogRefusesLinksAndWhatIsNoFile) {
  const std::string target = file("target", "keep\n", 0600);
  fs::create_symlink(target, dir_ / "symlink");
  fs::create_hard_link(target, dir_ / "hardlink");
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  const struct {
    const char* name;
    const char* says;
  } cases[] = {{"symlink", "是符号链接"}, {"hardlink", "另有名称"}, {"fifo", "不是普通文件"}};
  for (const auto& c : cases) {
    auto log = openLog((dir_ / c.name).string());
    ASSERT_FALSE(log) << c.name;
    EXPECT_NE(log.error().message().find(c.says), std::string::npos) << log.error().message();
  }
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep\n");
}

}  // namespace
}  // namespace oxel::sysio
