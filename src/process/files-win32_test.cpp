// The Windows file operations with names that need UTF-16.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "process/files.h"
#include "base/format.h"
#include "base/win32util.h"

namespace oxel::files {
namespace {

using namespace std::string_literals;
using win32::wide;

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = cat(tempDir(), "\\oxel 文件 😀 ", ::GetCurrentProcessId(), ".ps1");
  }
  void TearDown() override { ::DeleteFileW(wide(path_).c_str()); }
  std::string path_;
};

TEST_F(FilesTest, TempDirIsAnExistingDirectoryWithoutTrailingSeparator) {
  const std::string dir = tempDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_NE(dir.back(), '\\');
  const DWORD a = ::GetFileAttributesW(wide(dir).c_str());
  ASSERT_NE(a, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(a & FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(FilesTest, NonAsciiNameIsWrittenReadAndRemoved) {
  const std::string content = "param($a)\r\n'中文' \xEF\xBB\xBF\0end"s;
  auto created = createNewFile(path_, content);
  ASSERT_TRUE(created.has_value()) << created.error().message();
  EXPECT_TRUE(*created);
  // The name on disk is the UTF-16 form of the UTF-8 path.
  const std::wstring onDisk = wide(tempDir()) + L"\\oxel \u6587\u4ef6 \U0001F600 " +
                              std::to_wstring(::GetCurrentProcessId()) + L".ps1";
  EXPECT_NE(::GetFileAttributesW(onDisk.c_str()), INVALID_FILE_ATTRIBUTES);
  auto read = readFile(path_);
  ASSERT_TRUE(read.has_value()) << read.error().message();
  EXPECT_EQ(*read, content);
  EXPECT_TRUE(removeFile(path_).has_value());
  EXPECT_EQ(::GetFileAttributesW(onDisk.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(FilesTest, ExistingFileOrDirectoryIsNeverOpened) {
  ASSERT_TRUE(createNewFile(path_, "first").value());
  auto again = createNewFile(path_, "second");
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(*again);
  EXPECT_EQ(readFile(path_).value(), "first");

  const std::string dir = path_ + ".d";
  ASSERT_TRUE(::CreateDirectoryW(wide(dir).c_str(), nullptr));
  auto onDir = createNewFile(dir, "x");
  ::RemoveDirectoryW(wide(dir).c_str());
  ASSERT_TRUE(onDir.has_value()) << onDir.error().message();
  EXPECT_FALSE(*onDir);
}

TEST_F(FilesTest, MissingFileIsAnErrorForReadAndRemove) {
  auto read = readFile(path_);
  ASSERT_FALSE(read.has_value());
  EXPECT_TRUE(read.error().message().starts_with(cat("open ", path_, ": ")))
      << read.error().message();
  auto removed = removeFile(path_);
  ASSERT_FALSE(removed.has_value());
  EXPECT_TRUE(removed.error().message().starts_with(cat("remove ", path_, ": ")));
}

}  // namespace
}  // namespace oxel::files
