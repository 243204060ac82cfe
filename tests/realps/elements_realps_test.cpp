// The element scripts in a real PowerShell, called through the back end
// (or its runner) directly: what each operation answers and in how many
// runs, and the dump's cleaning and limits against the shared rules.
#include <functional>
#include <optional>

#include "computer/desktop_rules.h"
#include "computer/desktop_rules_cases.h"
#include "windows/base64.h"
#include "windows/elements.h"
#include "windows/pstext.h"
#include "windows/runner.h"
#include "windows/scriptrun.h"
#include "windows/windows_platform.h"
#include "fixture.h"

namespace oxel::realps {
namespace {

using computer::DumpLimits;
using computer::ElementRef;
using computer::Point;
using computer::PressOutcome;

constexpr std::chrono::seconds kLimit{60};

class Elements : public RealPsWorld {
 protected:
  ElementRef notepad(std::string_view path, std::string_view role, std::string_view name = "") {
    return {.pid = world_->pid("notepad"), .path = path, .role = role, .name = name};
  }

  // The script runs since the log was cleared: each switches DPI
  // awareness once.
  size_t runs() const { return world_->log("user32 dpi context").size(); }

  // Cold: a warm platform would start an interpreter only to give the
  // start up when it goes, and an interpreter killed mid-start leaves
  // .NET's pipes in the temporary directory here on Linux.
  computer::WindowsPlatform p_{computer::ScriptMode::kCold};
  const Context ctx_ = Context::background();
};

// The line of the cleaning function as every script that reads texts
// holds it.
std::string cleanFunction() {
  const std::string opening = computer::scripts::build("{{uiaOpening}}", "");
  for (std::string_view line : split(opening, "\n")) {
    if (line.starts_with("function Clean(")) return std::string(line);
  }
  ADD_FAILURE() << "no Clean function in " << opening;
  return "";
}

// The scripts' Clean, the element script's and the compiled dump's, and
// cleanText agree on every case the shared table holds that a .NET string
// can: the scripts and the rule cannot drift apart.
TEST_F(Elements, CleanKeepsTheSharedRule) {
  std::vector<computer::cases::Clean> cases;
  std::string input;
  for (const auto& c : computer::cases::cleanCases()) {
    if (!c.dotnet) continue;
    cases.push_back(c);
    input += cat("=", base64Encode(c.in), "\n");  // "=": no line is empty
  }
  auto file = computer::writeTextFile(input);
  ASSERT_TRUE(file.has_value()) << file.error().message();
  computer::RemoveOnExit cleanup(*file);
  const struct {
    std::string declare, call;
  } cleans[] = {{cleanFunction(), "Clean"}, {"{{uiaClass}}", "[OxelUia]::Clean"}};
  computer::ScriptRunner runner(computer::ScriptMode::kCold);
  for (const auto& clean : cleans) {
    const std::string script = computer::scripts::build(
        cat("param($inFile)\n{{opening}}\n", clean.declare, "\n",
            "$u=New-Object System.Text.UTF8Encoding($false);"
            "foreach($l in [System.IO.File]::ReadAllLines($inFile,$u)){"
            "'='+[Convert]::ToBase64String($u.GetBytes((",
            clean.call,
            "($u.GetString([Convert]::FromBase64String($l.Substring(1)))))))}"),
        "");
    auto out = runner.runScriptFile(ctx_, kLimit, script, {*file});
    ASSERT_TRUE(out.has_value()) << clean.call << ": " << out.error().message();
    std::vector<std::string> got;
    for (std::string_view line : split(*out, "\n")) {
      while (line.ends_with('\r')) line.remove_suffix(1);
      ASSERT_TRUE(line.starts_with("=")) << *out;
      got.push_back(base64Decode(line.substr(1)).value_or("(not base64)"));
    }
    ASSERT_EQ(got.size(), cases.size()) << clean.call << ": " << *out;
    for (size_t i = 0; i < cases.size(); ++i) {
      EXPECT_EQ(got[i], cases[i].want) << clean.call << " case " << i << ": " << cases[i].in;
    }
  }
}

TEST_F(Elements, PressAnswersPressedOrTheCentreInOneRun) {
  auto pressed = p_.pressElement(ctx_, notepad("1.2", "Button", "保存"));
  ASSERT_TRUE(pressed.has_value()) << pressed.error().message();
  EXPECT_EQ(*pressed, PressOutcome{.pressed = true});
  EXPECT_EQ(world_->log("uia"), std::vector<std::string>{"uia invoke save"});
  EXPECT_EQ(runs(), 1u);

  world_->clearLog();
  auto centre = p_.pressElement(ctx_, notepad("1.3", "Text", "status"));
  ASSERT_TRUE(centre.has_value()) << centre.error().message();
  EXPECT_EQ(*centre, (PressOutcome{.clickAt = Point{80, 200}}));
  EXPECT_EQ(runs(), 1u);
  // The caller clicks; the back end does not.
  EXPECT_TRUE(world_->log("user32 mouse_event").empty());
  EXPECT_TRUE(world_->log("uia").empty());
}

// The first way of kPressOrder the element has is the one taken.
TEST_F(Elements, PressTakesTheWaysInTheSharedOrder) {
  const struct {
    std::vector<std::string> patterns;
    std::string event;
  } cases[] = {
      {{"ExpandCollapse", "SelectionItem", "Toggle", "Invoke"}, "uia invoke status"},
      {{"ExpandCollapse", "SelectionItem", "Toggle"}, "uia toggle status On"},
      {{"ExpandCollapse", "SelectionItem"}, "uia select status"},
      {{"ExpandCollapse"}, "uia expand status"},
  };
  for (const auto& c : cases) {
    world_->edit("status", [&](json::object& e) {
      json::array a;
      for (const std::string& p : c.patterns) a.emplace_back(p);
      e["patterns"] = a;
    });
    world_->clearLog();
    auto r = p_.pressElement(ctx_, notepad("1.3", "Text", "status"));
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_TRUE(r->pressed) << c.event;
    EXPECT_EQ(world_->log("uia"), std::vector<std::string>{c.event});
  }
}

struct WriteCase {
  std::string name;
  std::function<void(json::object&)> edit;
  std::string value;
  std::optional<std::string> readBack;
  std::string kept;  // the element's value afterwards
};

// The write and the read-back in one run: the value as the element keeps
// it, whole (line breaks and blanks at either end included), or none when
// the element gives none.
TEST_F(Elements, SetValueReadsTheValueBack) {
  const WriteCase cases[] = {
      {"Plain", [](json::object&) {}, " two\r\nlines \n", " two\r\nlines \n", " two\r\nlines \n"},
      {"Clamped", [](json::object& e) { e["maxLength"] = 3; }, "abcdef", "abc", "abc"},
      {"Password", [](json::object& e) { e["password"] = true; }, "hunter2", std::nullopt,
       "hunter2"},
      {"ReadFails", [](json::object& e) { e["fault"] = "value"; }, "x", std::nullopt, "x"},
  };
  for (const WriteCase& c : cases) {
    world_->edit("edit", [&](json::object& e) {
      for (const char* k : {"maxLength", "password", "fault"}) e.erase(k);
      c.edit(e);
    });
    world_->clearLog();
    auto r = p_.setElementValue(ctx_, notepad("1.1", "Edit", "文本编辑器"), c.value);
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().message();
    EXPECT_EQ(r->readBack, c.readBack) << c.name;
    EXPECT_EQ(world_->find("edit").at("value").as_string(), c.kept) << c.name;
    EXPECT_EQ(runs(), 1u) << c.name;
  }
}

// The dump keeps to the limits it is given: the depth, and the rows with
// the window's header row counted.
TEST_F(Elements, DumpHonoursTheLimitsPassedIn) {
  const struct {
    DumpLimits limits;
    std::vector<std::string> rows;
  } cases[] = {
      {{.maxDepth = 1, .maxRows = 300}, {"0 1 Window", "1 1 Window"}},
      {{.maxDepth = 2, .maxRows = 300},
       {"0 1 Window", "1 1 Window", "2 1.1 Edit", "2 1.2 Button", "2 1.3 Text"}},
      {{.maxDepth = 2, .maxRows = 3}, {"0 1 Window", "1 1 Window", "2 1.1 Edit"}},
      {{.maxDepth = 15, .maxRows = 1}, {"0 1 Window"}},
  };
  for (const auto& c : cases) {
    auto d = p_.dumpElements(ctx_, world_->pid("notepad"), c.limits);
    ASSERT_TRUE(d.has_value()) << d.error().message();
    std::vector<std::string> rows;
    for (const auto& n : *d) rows.push_back(cat(n->depth, " ", n->path, " ", n->role));
    EXPECT_EQ(rows, c.rows) << c.limits.maxDepth << " " << c.limits.maxRows;
  }
}

// A password box is listed, but its value is not read.
TEST_F(Elements, DumpLeavesPasswordsOut) {
  world_->edit("edit", [](json::object& e) { e["password"] = true; });
  auto d = p_.dumpElements(ctx_, world_->pid("notepad"), computer::dumpLimits(0));
  ASSERT_TRUE(d.has_value()) << d.error().message();
  ASSERT_GE(d->size(), 3u);
  EXPECT_EQ((*d)[2]->role, "Edit");
  EXPECT_EQ((*d)[2]->value, "");
}

// The states come from the toggle, selection-item and expand-collapse
// patterns and the keyboard focus; an element without any has none, and a
// toggle neither on nor off is mixed.
TEST_F(Elements, DumpReadsTheStatesFromThePatternsAndTheFocus) {
  using computer::NodeStates;
  const struct {
    std::string name;
    std::function<void(json::object&)> save, status;
    NodeStates saveWant, statusWant;
  } cases[] = {
      {"onFocusedSelectedCollapsed",
       [](json::object& e) {
         e["patterns"] = json::array{"Invoke", "Toggle"};
         e["toggle"] = "On";
         e["focused"] = true;
       },
       [](json::object& e) {
         e["patterns"] = json::array{"SelectionItem", "ExpandCollapse"};
         e["selected"] = true;
       },
       {.checked = true, .focused = true},
       {.selected = true, .expanded = false}},
      {"offUnselectedExpanded",
       [](json::object& e) {
         e["patterns"] = json::array{"Toggle"};
         e["toggle"] = "Off";
         e["focused"] = false;
       },
       [](json::object& e) {
         e["patterns"] = json::array{"SelectionItem", "ExpandCollapse"};
         e["selected"] = false;
         e["expanded"] = true;
       },
       {.checked = false},
       {.expanded = true}},
      {"indeterminateIsMixed",
       [](json::object& e) {
         e["patterns"] = json::array{"Toggle"};
         e["toggle"] = "Indeterminate";
         e["focused"] = false;
       },
       [](json::object& e) { e["patterns"] = json::array{}; }, {.mixed = true}, {}},
  };
  for (const auto& c : cases) {
    world_->edit("save", c.save);
    world_->edit("status", c.status);
    auto d = p_.dumpElements(ctx_, world_->pid("notepad"), computer::dumpLimits(0));
    ASSERT_TRUE(d.has_value()) << d.error().message();
    ASSERT_EQ(d->size(), 5u) << c.name;
    EXPECT_EQ((*d)[2]->states, NodeStates{}) << c.name;  // the edit
    EXPECT_EQ((*d)[3]->states, c.saveWant) << c.name;
    EXPECT_EQ((*d)[4]->states, c.statusWant) << c.name;
  }
}

// Operations and ways of pressing the script does not know; no platform
// call sends one, so the runner runs the script with them.
TEST_F(Elements, UnknownOperationsAreRefusedByTheScript) {
  const std::string pid = std::to_string(world_->pid("notepad"));
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{pid, "1.2", "Button", "=保存", "Press", computer::pressOrderArg(), "="},
       "powershell: exit status 6（输出: ERR_BADACTION）"},
      {{pid, "1.3", "Text", "=status", "press", "Invoke,Poke", "="},
       "powershell: exit status 6（输出: ERR_BADACTION press=Poke）"},
  };
  computer::ScriptRunner runner(computer::ScriptMode::kCold);
  for (const auto& c : cases) {
    auto r = runner.runScriptFile(ctx_, kLimit, computer::scripts::elementAction(), c.args);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), c.message);
  }
  EXPECT_TRUE(world_->log("uia").empty());
}

}  // namespace
}  // namespace oxel::realps
