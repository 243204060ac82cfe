// An interpreter that runs nothing (a stub that exits 0 and prints
// nothing, as Wine's own "powershell" does) must not pass for one that
// acted: every action fails naming it, and the warm pool, whose self-test
// sees it first, runs no cold scripts with it afterwards. POSIX only.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "base/format.h"
#include "windows/windows_platform.h"

namespace oxel::computer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One suite parameter: the name labels the generated test and its failure messages, and the call
// runs one action against the platform with its result reduced to a Status.
struct ActionCase {
  std::string name;
  std::function<Status(Platform&, const Context&)> call;
};

// Lets gtest print a parameter by its name instead of dumping the struct's bytes.
void PrintTo(const ActionCase& c, std::ostream* os) { *os << c.name; }

// The element both element actions target; the stub ignores every argument, so any values serve.
const ElementRef kElement{.pid = 42, .path = "1.2", .role = "Button", .name = "OK"};

// Every operation whose script acts.
const std::vector<ActionCase> kActions = {
    {"click", [](Platform& p, const Context& c) { return p.click(c, {5, 6}, Button::kLeft, 1); }},
    {"drag", [](Platform& p, const Context& c) { return p.drag(c, {1, 2}, {3, 4}); }},
    {"scroll", [](Platform& p, const Context& c) {
       return p.scroll(c, Point{1, 2}, ScrollDirection::kDown, 2);
     }},
    {"type", [](Platform& p, const Context& c) { return p.type(c, "中文\nline"); }},
    {"key", [](Platform& p, const Context& c) { return p.key(c, "ctrl+a"); }},
    {"clipboardSet", [](Platform& p, const Context& c) { return p.clipboardSet(c, "text"); }},
    {"clipboardClear", [](Platform& p, const Context& c) { return p.clipboardSet(c, ""); }},
    {"clipboardSetLong", [](Platform& p, const Context& c) {
       return p.clipboardSet(c, std::string(40000, 'q'));
     }},
    {"activateApp", [](Platform& p, const Context& c) { return p.activateApp(c, "notepad"); }},
    {"pressElement", [](Platform& p, const Context& c) -> Status {
       // pressElement returns a Result that carries a value; only its error matters here, so it is
       // folded into a Status.
       auto r = p.pressElement(c, kElement);
       if (!r) return fail(r.error());
       return {};
     }},
    {"setElementValue", [](Platform& p, const Context& c) -> Status {
       auto r = p.setElementValue(c, kElement, "v");
       if (!r) return fail(r.error());
       return {};
     }},
};

// Each test gets a fresh folder whose bin holds a stub named powershell, put first on PATH, and
// whose tmp becomes TMPDIR, so temporary scripts land inside it too.
class SilentInterpreter : public testing::TestWithParam<ActionCase> {
 protected:
  void SetUp() override {
    // The pid in the name keeps concurrent test processes apart, and the remove_all clears
    // anything an earlier run with the same pid left behind.
    dir_ = fs::temp_directory_path() / cat("oxel-silent-test-", ::getpid());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "bin");
    fs::create_directories(dir_ / "tmp");
    stub_ = (dir_ / "bin" / "powershell").string();
    // The stub appends one line to runs per launch, prints nothing and exits 0, so runs() counts
    // launches.
    std::ofstream(stub_) << "#!/bin/sh\necho run >>'" << (dir_ / "runs").string() << "'\nexit 0\n";
    ::chmod(stub_.c_str(), 0755);
    // nullopt records a variable that was unset, so TearDown unsets it again rather than setting
    // it empty.
    for (const char* n : {"PATH", "TMPDIR"}) {
      const char* v = std::getenv(n);
      saved_.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
    }
    ::setenv("PATH", cat((dir_ / "bin").string(), ":/usr/bin:/bin").c_str(), 1);
    ::setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
  }
  void TearDown() override {
    for (auto& [n, v] : saved_) {
      if (v) ::setenv(n.c_str(), v->c_str(), 1); else ::unsetenv(n.c_str());
    }
    fs::remove_all(dir_);
  }
  // A missing runs file fails to open, the loop never runs, and the count is 0.
  size_t runs() const {
    std::ifstream f(dir_ / "runs");
    size_t n = 0;
    for (std::string l; std::getline(f, l);) ++n;
    return n;
  }
  // The error names the interpreter by its path.
  void expectNamed(const Status& st) {
    ASSERT_FALSE(st.has_value()) << GetParam().name << " reported success";
    // For example, the message must hold "PowerShell 解释器 /tmp/oxel-silent-test-123/bin/powershell
    // " with the trailing space.
    EXPECT_NE(st.error().message().find(cat("PowerShell 解释器 ", stub_, " ")), std::string::npos)
        << st.error().message();
  }

  fs::path dir_;
  std::string stub_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Cold mode launches the stub for each action; its empty output must fail with the "no confirmed
// action" wording, not pass as success.
TEST_P(SilentInterpreter, ColdActionFailsNamingIt) {
  WindowsPlatform p(ScriptMode::kCold);
  const Status st = GetParam().call(p, Context::background());
  expectNamed(st);
  EXPECT_NE(st.error().message().find("没有确认已执行动作"), std::string::npos);
  // At least one launch shows the failure came from the stub's silence, not from failing to start
  // it.
  EXPECT_GE(runs(), 1u);  // it did run the stub
}

// warmUp's self-test meets the empty output first; that yields a kUnsupported refusal that the
// pool keeps and applies to later actions.
TEST_P(SilentInterpreter, WarmPoolRefusesWithoutColdRuns) {
  WindowsPlatform p(ScriptMode::kWarm);
  InterpreterPool* pool = p.scripts().pool();
  ASSERT_NE(pool, nullptr);
  EXPECT_FALSE(pool->warmUp(Context::background().withTimeout(20s)));
  ASSERT_TRUE(pool->refusal().has_value());
  EXPECT_TRUE(pool->refusal()->is(ErrorKind::kUnsupported));
  // Counted after warm-up, so the self-test's own launch is excluded; an equal count afterwards
  // means the action launched nothing.
  const size_t started = runs();
  const Status st = GetParam().call(p, Context::background());
  expectNamed(st);
  EXPECT_NE(st.error().message().find("自检"), std::string::npos) << st.error().message();
  EXPECT_EQ(runs(), started) << "ran the interpreter cold after its empty self-test";
  p.shutdown();
}

// Names in kActions are plain letters, so each one is valid as a test name.
INSTANTIATE_TEST_SUITE_P(Actions, SilentInterpreter, testing::ValuesIn(kActions),
                         [](const auto& i) { return i.param.name; });

}  // namespace
}  // namespace oxel::computer
