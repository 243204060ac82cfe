// The fixture of the platform tests against the fake interpreter: a
// simulated desktop in a state file, PATH leading to the fake, and the log
// of what the fake did. POSIX only (setenv, the POSIX process layer).
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "computer/platform.h"
#include "windows/windows_platform.h"
#include "base/format.h"
#include "support/logfields.h"

namespace oxel::computer::fakedesktop {

namespace fs = std::filesystem;
using Log = std::vector<std::vector<std::string>>;

inline std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A desktop: two displays, notepad with two windows (one titled with a
// separator and a line break), an element tree, and a launchable program.
constexpr std::string_view kDesktop =
    "display\t0\t-1280\t0\t1280\t1024\t\\\\\\\\.\\\\DISPLAY2\n"
    "display\t1\t0\t0\t640\t480\t\\\\\\\\.\\\\DISPLAY1\n"
    "app\t4242\tnotepad\n"
    "app\t77\tCode\n"
    "window\t4242\t1001\t10\t20\t300\t200\t1\t无标题 - 记事本\n"
    "window\t4242\t1002\t50\t60\t100\t80\t1\ta|b\\nc\n"
    "elem\t1001\t1\tEdit\t10\t40\t300\t150\t1\tV\t文本编辑器\t它's\t\n"
    "elem\t1001\t2\tButton\t10\t190\t40\t20\t1\tI\t保存\t\tSave it\n"
    "elem\t1001\t3\tText\t60\t190\t41\t21\t1\t\tstatus\t\t\n"
    "elem\t1001\t4\tButton\t0\t0\t10\t10\t1\tIF\tbroken\t\t\n"
    "elem\t1001\t5\tEdit\t0\t0\t10\t10\t1\tVF\treadonly\told\t\n"
    "elem\t1001\t6\tText\t0\t0\t-1\t-1\t1\t\tnorect\t\t\n"
    "elem\t1001\t2.1\tImage\t12\t192\t8\t8\t0\t\t\t\t\n"
    "launchable\tcalc\n"
    "foreground\t77\n"
    "clipboard\t\n";

class FakeDesktop : public testing::Test {
 protected:
  void SetUp() override {
    std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(test.begin(), test.end(), '/', '_');  // parameterised names
    dir_ = fs::temp_directory_path() / cat("oxel-windows-test-", ::getpid(), "-", test);
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "tmp");
    state_ = dir_ / "state";
    log_ = dir_ / "log";
    writeState(std::string(kDesktop));
    saved_ = {get("PATH"), get("TMPDIR"), get("OXEL_FAKEPS_STATE"), get("OXEL_FAKEPS_LOG")};
    ::setenv("PATH", cat(OXEL_FAKEPS_DIR, ":", saved_[0].value_or("/usr/bin:/bin")).c_str(), 1);
    ::setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
    ::setenv("OXEL_FAKEPS_STATE", state_.c_str(), 1);
    ::setenv("OXEL_FAKEPS_LOG", log_.c_str(), 1);
    // Warm from the first call on, so that every test runs the warm path.
    if (InterpreterPool* pool = p_.scripts().pool()) {
      ASSERT_TRUE(pool->warmUp(Context::background().withTimeout(std::chrono::seconds(10))));
    }
  }

  void TearDown() override {
    own_.reset();  // ends its interpreters, and any start under way
    // No operation leaves a script or an image behind (the process's own
    // folder of temporary files stays while the process runs).
    for (const auto& e : fs::recursive_directory_iterator(dir_ / "tmp")) {
      EXPECT_TRUE(e.is_directory()) << "left behind: " << e.path();
    }
    const char* names[] = {"PATH", "TMPDIR", "OXEL_FAKEPS_STATE", "OXEL_FAKEPS_LOG"};
    for (int i = 0; i < 4; ++i) {
      if (saved_[i]) ::setenv(names[i], saved_[i]->c_str(), 1); else ::unsetenv(names[i]);
    }
    fs::remove_all(dir_);
  }

  static std::optional<std::string> get(const char* n) {
    const char* v = std::getenv(n);
    return v ? std::optional<std::string>(v) : std::nullopt;
  }

  void writeState(const std::string& s) { std::ofstream(state_, std::ios::binary) << s; }
  void addState(const std::string& line) {
    std::ofstream(state_, std::ios::binary | std::ios::app) << line << "\n";
  }

  Log log() const {
    Log out;
    const std::string text = slurp(log_);
    for (std::string_view line : split(text, "\n")) {
      if (line.empty()) continue;
      std::vector<std::string> f;
      for (std::string_view x : split(line, "\t")) f.push_back(testsupport::unescapeField(x));
      out.push_back(std::move(f));
    }
    return out;
  }

  // The logged events of a kind, e.g. every "sendkeys" text.
  std::vector<std::string> logged(std::string_view kind) const {
    std::vector<std::string> v;
    for (const auto& f : log()) {
      if (f[0] == kind) v.push_back(f.size() > 1 ? f[1] : "");
    }
    return v;
  }

  // Scripts run warm unless the test program runs with
  // OXEL_TEST_SCRIPTS=cold (ctest runs it both ways).
  static ScriptMode modeUnderTest() {
    const char* m = std::getenv("OXEL_TEST_SCRIPTS");
    return m != nullptr && std::string_view(m) == "cold" ? ScriptMode::kCold
                                                         : ScriptMode::kWarm;
  }

  Context ctx_ = Context::background();
  std::optional<WindowsPlatform> own_{std::in_place, modeUnderTest()};
  WindowsPlatform& p_ = *own_;
  fs::path dir_, state_, log_;
  std::vector<std::optional<std::string>> saved_;
};

// An operation refused before any script runs.
struct RefusedCase {
  std::string name;
  std::function<Status(Platform&, const Context&)> call;
  std::string message;
};

inline void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class Refused : public FakeDesktop, public testing::WithParamInterface<RefusedCase> {
 protected:
  void expectRefused() {
    auto st = GetParam().call(p_, ctx_);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().message(), GetParam().message);
    EXPECT_TRUE(log().empty());
  }
};

// Hostile free text: every quote kind, PowerShell syntax, SendKeys syntax,
// control characters, Chinese and emoji.
inline const std::vector<std::string> kHostile = {
    "it's", "‘single’ ‚low‛ quotes", "\"double\" $(Remove-Item C:\\) `n `$x",
    "{}+^%~()", "tab\there\r\nline\nbreak", "中文输入 😀", "'; exit 1; '", "-5", "", "''''",
};

}  // namespace oxel::computer::fakedesktop
