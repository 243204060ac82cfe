// The Windows file operations with names that need UTF-16.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// A folder is taken for removal only when its process is gone and nothing
// holds it: the hold alone keeps it, and so does a process that runs.
TEST_F(FilesTest, AHeldFolderIsTakenOnlyOnceItsProcessAndHoldAreGone) {
  const std::string dir = path_ + ".held";
  const int64_t gone = 0x7FFFFFF0;  // names no process
  auto held = createHeldDir(dir);
  ASSERT_TRUE(held.has_value()) << held.error().message();
  ASSERT_TRUE(held->has_value());
  EXPECT_FALSE(createHeldDir(dir).value().has_value()) << "made twice";
  ASSERT_TRUE(createNewFile(dir + "\\a.ps1", "x").value());
  EXPECT_FALSE(takeAbandonedDir(dir, gone).has_value()) << "taken while held";
  held->reset();
  EXPECT_FALSE(takeAbandonedDir(dir, ::GetCurrentProcessId()).has_value())
      << "taken while its process runs";
  auto taken = takeAbandonedDir(dir, gone);
  ASSERT_TRUE(taken.has_value());
  taken.reset();
  EXPECT_TRUE(removeTree(dir).has_value());
  EXPECT_EQ(::GetFileAttributesW(wide(dir).c_str()), INVALID_FILE_ATTRIBUTES);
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

// While held, the file can be read but not written, replaced or deleted;
// once dropped it can.
TEST_F(FilesTest, HeldFileCanOnlyBeRead) {
  ASSERT_TRUE(createNewFile(path_, "script").value());
  auto held = holdForReading(path_);
  ASSERT_TRUE(held.has_value()) << held.error().message();
  EXPECT_EQ(readFile(path_).value_or(""), "script");
  win32::Handle writer(::CreateFileW(wide(path_).c_str(), GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_FALSE(writer.valid());
  EXPECT_FALSE(removeFile(path_).has_value());
  held->reset();
  EXPECT_TRUE(removeFile(path_).has_value());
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

// Restores the environment variables it saved when it goes out of scope.
class SavedEnv {
 public:
  explicit SavedEnv(std::vector<std::wstring> names) {
    for (std::wstring& n : names) {
      const DWORD len = ::GetEnvironmentVariableW(n.c_str(), nullptr, 0);
      std::wstring v(len, L'\0');
      if (len > 0) v.resize(::GetEnvironmentVariableW(n.c_str(), v.data(), len));
      saved_.push_back({std::move(n), len > 0, std::move(v)});
    }
  }
  ~SavedEnv() {
    for (const Var& v : saved_) {
      ::SetEnvironmentVariableW(v.name.c_str(), v.set ? v.value.c_str() : nullptr);
    }
  }
  void clear() {
    for (const Var& v : saved_) ::SetEnvironmentVariableW(v.name.c_str(), nullptr);
  }

 private:
  struct Var {
    std::wstring name;
    bool set;
    std::wstring value;
  };
  std::vector<Var> saved_;
};

std::string windowsFolder() {
  wchar_t buf[MAX_PATH + 1];
  return win32::narrow(std::wstring(buf, ::GetSystemWindowsDirectoryW(buf, MAX_PATH + 1)));
}

// Without TMP, TEMP and USERPROFILE the system names its own Windows
// folder, which a user cannot write: the user's local Temp folder instead.
TEST(TempDirTest, ReducedEnvironmentStillGivesAUserFolder) {
  SavedEnv env({L"TMP", L"TEMP", L"USERPROFILE"});
  env.clear();
  const std::string dir = tempDir();
  EXPECT_NE(win32::wide(dir), win32::wide(windowsFolder())) << dir;
  EXPECT_TRUE(dir.ends_with("\\Temp")) << dir;
  EXPECT_TRUE(win32::isDirectory(wide(dir))) << dir;
  const std::string path = cat(dir, "\\oxel-reduced-", ::GetCurrentProcessId(), ".txt");
  EXPECT_TRUE(createNewFile(path, "x").value_or(false));
  EXPECT_TRUE(removeFile(path).has_value());
}

// Without PATH the system's own copy is the fallback; with the program on
// PATH there is none.
TEST(SystemFallbackTest, OnlyWhenPathLacksTheProgram) {
  const std::string relative = "WindowsPowerShell\\v1.0\\powershell.exe";
  {
    SavedEnv env({L"PATH"});
    env.clear();
    auto sys = systemFallback("powershell", relative);
    ASSERT_TRUE(sys.has_value());
    EXPECT_TRUE(sys->ends_with("\\" + relative)) << *sys;
    EXPECT_TRUE(win32::isFile(wide(*sys)));
    EXPECT_FALSE(systemFallback("powershell", "no\\such.exe").has_value());
  }
  // Wine and Windows both keep cmd.exe in the system folder, on PATH.
  EXPECT_FALSE(systemFallback("cmd", "cmd.exe").has_value());
}

}  // namespace
}  // namespace oxel::files
