/*
 * Tests the tempdir functions with a scratch directory set as TMPDIR for each test, so own() makes
 * its folder there. The fixture builds folders named like a process's own folder and can hold one
 * from a forked process with an exclusive flock. It can also give the pid of a process that has
 * ended. TearDown removes the own folder, kills and reaps the holders and restores TMPDIR. The
 * tests check the folder's name and modes, file names and nanosecond values that never repeat, and
 * which leftover folders own() removes. They also cover removeOwn and a temporary directory that
 * does not exist.
 */
#include "process/tempdir.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "base/format.h"
#include "process/files.h"

namespace oxel::tempdir {
namespace {

namespace fs = std::filesystem;

// A temporary directory of the test's own, as TMPDIR.
class TempDir : public testing::Test {
 protected:
  void SetUp() override {
    // The test's pid in the name keeps parallel test processes apart, and leftovers of an earlier
    // run are cleared first.
    root_ = fs::temp_directory_path() / cat("oxel-tempdir-test-", ::getpid());
    fs::remove_all(root_);
    fs::create_directories(root_);
    // saved_ stays empty when TMPDIR was unset, so TearDown unsets it instead of leaving the test
    // path behind.
    const char* old = std::getenv("TMPDIR");
    if (old) saved_ = old;
    ::setenv("TMPDIR", root_.c_str(), 1);
  }
  void TearDown() override {
    // removeOwn comes first so that no own folder stays recorded in a directory about to be
    // deleted.
    removeOwn();
    for (pid_t p : holders_) {
      ::kill(p, SIGKILL);
      ::waitpid(p, nullptr, 0);
    }
    if (saved_) ::setenv("TMPDIR", saved_->c_str(), 1); else ::unsetenv("TMPDIR");
    fs::remove_all(root_);
  }

  // A folder named as a process's own, with a file in it.
  std::string folder(int64_t pid, const std::string& hex = "0123456789abcdef") {
    // The default hex part is 16 lowercase digits, matching the own-folder name; other values make
    // names that must be rejected.
    const fs::path p = root_ / cat("oxel-", pid, "-", hex);
    fs::create_directories(p);
    std::ofstream(p / "oxel-computer-1.ps1") << "left behind";
    return p.string();
  }

  // A process that holds the folder as its owner does, until it is killed.
  pid_t holdInAnotherProcess(const std::string& path) {
    // The pipe makes the parent wait until the child holds the lock, so no test checks before the
    // hold exists. If the child cannot open or lock, it exits, the write end closes, and read
    // returns 0, failing the check.
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
      (void)!::write(ready[1], "x", 1);
      // The child sleeps forever so the lock lasts until it is killed.
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char b = 0;
    EXPECT_EQ(::read(ready[0], &b, 1), 1);
    ::close(ready[0]);
    holders_.push_back(pid);
    return pid;
  }

  // The number of a process that has ended.
  static pid_t endedProcess() {
    // A forked child that exits at once and is reaped, so its pid names no running process.
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
  }

  fs::path root_;
  std::optional<std::string> saved_;
  std::vector<pid_t> holders_;
};

TEST_F(TempDir, TheOwnFolderIsOwnerOnlyAndHoldsTheFiles) {
  auto dir = own();
  ASSERT_TRUE(dir) << dir.error().message();
  EXPECT_EQ(fs::path(*dir).parent_path(), root_);
  EXPECT_TRUE(std::regex_match(fs::path(*dir).filename().string(),
                               std::regex(cat("oxel-", ::getpid(), "-[0-9a-f]{16}"))))
      << *dir;
  struct stat st {};
  ASSERT_EQ(::lstat(dir->c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The own folder is only for this user: mode 0700, a name with this pid and 16 lowercase hex
  // digits, and a second own() returns the same path.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(own(), *dir) << "one folder for the process";

  auto file = writeTempFile(".ps1", "script");
  ASSERT_TRUE(file) << file.error().message();
  EXPECT_EQ(fs::path(*file).parent_path(), fs::path(*dir));
  ASSERT_EQ(::lstat(file->c_str(), &st), 0);
  // Files written there are 0600 and hold exactly the given content.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(files::readFile(*file), std::string("script"));
}

TEST_F(TempDir, NamesFollowThePatternAndNeverRepeat) {
  auto dir = own();
  ASSERT_TRUE(dir);
  const std::regex pattern(R"(oxel-computer-\d+\.png)");
  std::set<std::string> seen;
  // A thousand names, each matching "oxel-computer-<digits>.png" in the own folder, none repeated
  // and none created on disk.
  for (int i = 0; i < 1000; ++i) {
    const fs::path p = tempFile("png");
    EXPECT_EQ(p.parent_path(), fs::path(*dir));
    EXPECT_TRUE(std::regex_match(p.filename().string(), pattern)) << p;
    EXPECT_TRUE(seen.insert(p.string()).second) << "repeated " << p;
    EXPECT_FALSE(fs::exists(p));
  }
}

TEST_F(TempDir, ConcurrentUniqueNanosNeverRepeat) {
  std::vector<std::vector<int64_t>> got(4);
  {
    // The jthreads join when this block ends, so the vectors are complete before they are read.
    std::vector<std::jthread> threads;
    for (auto& g : got) {
      threads.emplace_back([&g] {
        for (int i = 0; i < 20000; ++i) g.push_back(uniqueNanos());
      });
    }
  }
  std::set<int64_t> all;
  for (const auto& g : got) {
    // Each thread's values rise strictly, and the set of all 4 × 20000 = 80000 values has no
    // duplicate.
    for (size_t i = 1; i < g.size(); ++i) EXPECT_LT(g[i - 1], g[i]);
    all.insert(g.begin(), g.end());
  }
  EXPECT_EQ(all.size(), 4u * 20000u);
}

TEST_F(TempDir, MakingTheOwnFolderRemovesOnlyThoseOfEndedProcesses) {
  // The pid of an ended process, so "live" below is kept only because of its holder, not its
  // number.
  const std::string ended = folder(endedProcess(), "00000000000000aa");
  // Held by a process that runs: kept, whatever its number says.
  const std::string live = folder(endedProcess(), "00000000000000bb");
  holdInAnotherProcess(live);
  // Held by this process (another part of it): kept.
  const std::string mine = (root_ / cat("oxel-", ::getpid(), "-00000000000000cc")).string();
  auto held = files::createHeldDir(mine);
  // Checks both that creation did not fail and that the name was not already taken.
  ASSERT_TRUE(held && *held);
  // Not named as an own folder: never touched.
  const std::vector<std::string> others = {
      folder(1, "0123"), folder(1, "0123456789ABCDEF"), (root_ / "oxel-files-test-1").string(),
      (root_ / "oxel-2-0123456789abcdef.ps1").string()};
  fs::create_directories(others[2]);
  std::ofstream(others[3]) << "a file";
  // A link named as one, to a folder of someone else's: neither goes.
  const fs::path target = root_ / "target";
  fs::create_directories(target);
  std::ofstream(target / "keep") << "keep";
  // A link named like an own folder must be left alone, and so must the folder it points to.
  fs::create_directory_symlink(target, root_ / "oxel-3-0123456789abcdef");

  auto dir = own();
  ASSERT_TRUE(dir) << dir.error().message();
  EXPECT_FALSE(fs::exists(ended)) << "a folder of an ended process stays";
  EXPECT_TRUE(fs::exists(fs::path(live) / "oxel-computer-1.ps1")) << "a live folder went";
  EXPECT_TRUE(fs::exists(mine));
  for (const std::string& o : others) EXPECT_TRUE(fs::exists(o)) << o;
  EXPECT_TRUE(fs::is_symlink(root_ / "oxel-3-0123456789abcdef"));
  EXPECT_TRUE(fs::exists(target / "keep"));

  // Once its holder has ended, the next look removes it.
  ::kill(holders_.back(), SIGKILL);
  ::waitpid(holders_.back(), nullptr, 0);
  holders_.pop_back();
  // Only the folder whose holder was just killed goes, so the count is exactly 1; the own folder
  // and "mine" are still held by this process.
  EXPECT_EQ(removeAbandoned(root_.string()), 1);
  EXPECT_FALSE(fs::exists(live));
  EXPECT_TRUE(fs::exists(*dir)) << "the own folder is held";
  EXPECT_TRUE(fs::exists(mine));
}

TEST_F(TempDir, RemoveOwnTakesTheFolderWithItsFiles) {
  auto dir = own();
  ASSERT_TRUE(dir);
  ASSERT_TRUE(writeTempFile(".txt", "x"));
  removeOwn();
  EXPECT_FALSE(fs::exists(*dir));
  auto again = own();
  ASSERT_TRUE(again);
  // After removeOwn, own() makes a new folder, which gets a new name.
  EXPECT_NE(*again, *dir);
  EXPECT_TRUE(fs::is_directory(*again));
}

TEST_F(TempDir, WithoutAFolderNothingIsCreated) {
  ::setenv("TMPDIR", "/nonexistent-oxel-dir", 1);
  auto file = writeTempFile(".ps1", "x");
  ASSERT_FALSE(file);
  EXPECT_TRUE(file.error().message().starts_with("create /nonexistent-oxel-dir/oxel-"))
      << file.error().message();
  EXPECT_TRUE(tempFile("png").starts_with("/nonexistent-oxel-dir/")) << tempFile("png");
}

}  // namespace
}  // namespace oxel::tempdir
