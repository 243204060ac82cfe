#include "fake_desktop.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "base/format.h"

namespace oxel::e2e {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  try {
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    // A /proc file of a process that ends while it is read fails mid-read
    // (the stream buffer throws): the process is gone, and so is its file.
    return {};
  }
}

FakeDesktop::FakeDesktop(std::string_view prefix, std::string_view state) {
  // Taken once, before any test pointed TMPDIR into its own folder.
  static const fs::path base = fs::temp_directory_path();
  std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
  std::replace(test.begin(), test.end(), '/', '_');  // parameterised names
  dir_ = base / cat(prefix, ::getpid(), "-", test);
  fs::remove_all(dir_);
  fs::create_directories(dir_ / "tmp");
  std::ofstream(dir_ / "state", std::ios::binary) << state;
  const char* path = std::getenv("PATH");
  ::setenv("PATH", cat(OXEL_FAKEPS_DIR, ":", path ? path : "/usr/bin:/bin").c_str(), 1);
  ::setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
  ::setenv("OXEL_FAKEPS_STATE", (dir_ / "state").c_str(), 1);
  ::setenv("OXEL_FAKEPS_LOG", (dir_ / "log").c_str(), 1);
}

FakeDesktop::~FakeDesktop() {
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

std::vector<std::string> FakeDesktop::logLines() const {
  std::vector<std::string> out;
  const std::string text = slurp(dir_ / "log");
  for (std::string_view l : split(text, "\n")) {
    if (!l.empty()) out.emplace_back(l);
  }
  return out;
}

}  // namespace oxel::e2e
