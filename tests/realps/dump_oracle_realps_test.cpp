// The compiled element dump against the interpreted walk it replaced
// (dump_oracle.h): byte for byte the same output on worlds that exercise
// every rule of a row, the limits and each fault; and the element script's
// paths agree with the dump's numbering, fallback included.
#include <cmath>
#include <functional>

#include "base/format.h"
#include "computer/desktop_rules.h"
#include "windows/elements.h"
#include "windows/lines.h"
#include "windows/scriptrun.h"
#include "dump_oracle.h"
#include "fixture.h"

namespace oxel::realps {
namespace {

using computer::DumpLimits;

// Each script run, oracle or compiled, is given one minute.
constexpr std::chrono::seconds kOracleLimit{60};

// 350 list items: the row cap falls inside the list.
std::string manyItems() {
  // The first item gets no leading comma, so the result fits between brackets as a JSON array.
  // Every item has a rectangle and the selection pattern.
  std::string items;
  for (int i = 0; i < 350; ++i) {
    items += cat(i ? "," : "", R"({"id":"item)", i, R"(","type":"ListItem","name":"item )", i,
                 R"(","rect":[0,0,10,10],"patterns":["SelectionItem"]})");
  }
  return items;
}

// A long name cut where a surrogate pair straddles the limit, one whose
// pair ends exactly at it, and texts with the characters a row cannot hold.
std::string desktop() {
  // With a limit of 90 UTF-16 units, 89 x's put the emoji's surrogate pair across the limit, while
  // 88 y's end the pair exactly on it.
  const std::string straddles = std::string(89, 'x') + "😀tail";
  const std::string fits = std::string(88, 'y') + "😀z";
  // Names, values and help texts carry tabs, pipes, CR/LF and trailing spaces. Beside them are a
  // password box, toggles in all three states, a disabled box, an element without a rectangle, a
  // disabled window with fractional coordinates, a window with automation off and a second
  // process.
  return cat(R"({
  "displays": [{"name": "\\\\.\\DISPLAY1", "x": 0, "y": 0, "w": 800, "h": 600, "primary": true}],
  "cursor": [0, 0], "foreground": 1001,
  "windows": [
    {"id": "main", "hwnd": 1001, "pid": "$PID:app", "name": "Main | window ", "rect": [0, 0, 640, 480],
     "children": [
       {"id": "form", "type": "Group", "name": "form", "rect": [0, 0, 300, 200], "children": [
         {"id": "user", "type": "Edit", "name": "user\tname", "value": "bob|by\r\npipe  ",
          "help": "line1\nline2 ", "rect": [5, 5, 100, 20], "patterns": ["Value"], "focused": true},
         {"id": "pass", "type": "Edit", "name": "password", "value": "secret", "password": true,
          "rect": [5, 30, 100, 20], "patterns": ["Value"]},
         {"id": "agree", "type": "CheckBox", "name": "agree", "rect": [5, 55, 20, 20],
          "patterns": ["Toggle"], "toggle": "On"},
         {"id": "maybe", "type": "CheckBox", "name": "maybe", "rect": [5, 80, 20, 20],
          "patterns": ["Toggle", "Invoke"], "toggle": "Indeterminate"},
         {"id": "off", "type": "CheckBox", "name": "off", "rect": [5, 105, 20, 20],
          "patterns": ["Toggle"], "toggle": "Off", "enabled": false}
       ]},
       {"id": "list", "type": "List", "name": "list", "rect": [300, 0, 200, 300], "children": [
         {"id": "i1", "type": "ListItem", "name": "one", "rect": [300, 0, 200, 20],
          "patterns": ["SelectionItem"], "selected": true},
         {"id": "i2", "type": "TreeItem", "name": "two", "rect": [300, 20, 200, 20],
          "patterns": ["SelectionItem", "ExpandCollapse"], "expanded": true, "focused": true,
          "children": [{"id": "i2a", "type": "TreeItem", "name": "two a", "rect": [310, 40, 190, 20]}]},
         {"id": "i3", "type": "TreeItem", "name": "three", "patterns": ["ExpandCollapse"]},
         {"id": "deep", "type": "Group", "name": "deep", "rect": [300, 60, 10, 10], "children": [
           {"id": "deeper", "type": "Group", "name": "deeper", "rect": [300, 60, 10, 10], "children": [
             {"id": "deepest", "type": "Text", "name": "deepest", "rect": [300, 60, 10, 10]}]}]}
       ]},
       {"id": "straddles", "type": "Text", "name": )", jsonText(straddles), R"(, "rect": [0, 300, 10, 10]},
       {"id": "fits", "type": "Text", "name": )", jsonText(fits), R"(, "rect": [0, 310, 10, 10]},
       {"id": "trail", "type": "Text", "name": "ends |", "help": "\t", "rect": [0, 320, 10, 10]},
       {"id": "norect", "type": "Button", "name": "no rect", "patterns": ["Invoke"]},
       {"id": "doc", "type": "Document", "name": "doc", "value": "a\nb", "rect": [0, 330, 10, 10],
        "patterns": ["Value"]}
     ]},
    {"id": "second", "hwnd": 1002, "pid": "$PID:app", "name": "Second", "rect": [-3.5, 2.5, 100.49, 50.5],
     "enabled": false,
     "children": [{"id": "s1", "type": "Button", "name": "ok", "rect": [0.5, 1.5, 2.5, 3.5]}]},
    {"id": "hidden", "hwnd": 1003, "pid": "$PID:app", "name": "Hidden", "automation": false,
     "rect": [0, 0, 10, 10]},
    {"id": "other", "hwnd": 2001, "pid": "$PID:other", "name": "Other", "rect": [0, 0, 10, 10],
     "children": [{"id": "o1", "type": "Text", "name": "o1", "rect": [0, 0, 1, 1]}]}
  ]
})");
}

using Edit = std::function<void(const World&)>;

// Captures id and kind by value, because the edit runs later, when a case is applied. It sets the
// element's fault field in the world file.
Edit fault(std::string id, std::string kind) {
  return [=](const World& w) { w.edit(id, [&](json::object& e) { e["fault"] = kind; }); };
}

// The window leaves the desktop; its process stays.
Edit closed(std::string id) {
  // Reads the whole world, removes the first window with this id and writes the world back. An
  // unknown id leaves the world unchanged.
  return [=](const World& w) {
    json::value v = w.read();
    json::array& wins = v.as_object()["windows"].as_array();
    for (auto it = wins.begin(); it != wins.end(); ++it) {
      if (it->as_object().at("id").as_string() == id) {
        wins.erase(it);
        break;
      }
    }
    w.write(v);
  };
}

// By default a case has no edits, uses dumpLimits(0) and dumps the process named app.
struct DumpCase {
  std::string name;
  std::vector<Edit> edits;
  DumpLimits limits = computer::dumpLimits(0);
  std::string process = "app";
};

class DumpOracle : public RealPsWorld {
 protected:
  // Ignores its argument and always starts on desktop(). base_ keeps the unedited world so every
  // case can start from it.
  void start(std::string_view) override {
    RealPsWorld::start(desktop());
    base_ = world_->read();
    oracle_ = walkDumpScript();
    ASSERT_FALSE(oracle_.empty()) << "no oracle script";
  }

  // The runner is shut down before the world its scripts act on is torn down.
  void TearDown() override {
    runner_.shutdown();
    RealPsWorld::TearDown();
  }

  // The output of a script on the world as the case leaves it: the rows, or
  // the error the runner makes of the script's refusal.
  std::string run(std::string_view script, const DumpCase& c) {
    // Both scripts take the same arguments in the same order: process id, depth limit, row limit.
    const std::string pid = std::to_string(world_->pid(c.process));
    auto out = runner_.runScriptFile(ctx_, kOracleLimit, script,
                                     {pid, std::to_string(c.limits.maxDepth),
                                      std::to_string(c.limits.maxRows)});
    // A refused script becomes an "error: " string, so the oracle's and the compiled dump's
    // refusals are compared as text too.
    return out ? *out : cat("error: ", out.error().message());
  }

  // Writing base_ first undoes the previous case's edits. The case's edits then apply in order.
  void apply(const DumpCase& c) {
    world_->write(base_);
    for (const Edit& e : c.edits) e(*world_);
  }

  json::value base_;
  std::string oracle_;
  computer::ScriptRunner runner_{computer::ScriptMode::kWarm};
  const Context ctx_ = Context::background();
};

TEST_F(DumpOracle, RowsAreTheWalksByteForByte) {
  const DumpCase cases[] = {
      {"whole"},
      {"depthOne", {}, {.maxDepth = 1, .maxRows = 300}},
      {"depthTwo", {}, {.maxDepth = 2, .maxRows = 300}},
      {"depthThree", {}, {.maxDepth = 3, .maxRows = 300}},
      {"capMidSubtree", {}, {.maxDepth = 15, .maxRows = 6}},
      {"capOneKeepsEveryHeader", {}, {.maxDepth = 15, .maxRows = 1}},
      {"capInAWideList",
       {[](const World& w) {
         // Replacing the list's children with 350 items puts the row cap inside the list.
         w.edit("list", [](json::object& e) { e["children"] = json::parse(cat("[", manyItems(), "]")); });
       }}},
      {"otherProcess", {}, computer::dumpLimits(0), "other"},
      {"noWindow", {closed("other")}, computer::dumpLimits(0), "other"},
      {"vanishesFirst", {fault("user", "navigate")}},
      {"vanishesMidway", {fault("agree", "navigate")}},
      {"vanishesDeep", {fault("deepest", "navigate")}},
      {"vanishesWholeBranch", {fault("form", "navigate")}},
      {"vanishesInTheCappedList",
       {[](const World& w) {
          w.edit("list", [](json::object& e) { e["children"] = json::parse(cat("[", manyItems(), "]")); });
        },
        fault("item7", "navigate")}},
      {"unreadableElement", {fault("agree", "current"), fault("i2", "current")}},
      {"unreadablePassword", {fault("pass", "current")}},
      {"unreadableWindow", {fault("main", "current")}},
      {"rectGone", {fault("i1", "rect"), fault("second", "rect")}},
      {"valueGone", {fault("user", "value"), fault("doc", "value")}},
      {"patternRefuses", {fault("agree", "pattern")}},
      {"everyFaultAtOnce",
       {fault("user", "value"), fault("pass", "current"), fault("i1", "rect"),
        fault("deeper", "navigate"), fault("off", "pattern")}},
  };
  // The oracle runs first, then the compiled dump, both on the same edited world, and their
  // outputs must match byte for byte.
  for (const DumpCase& c : cases) {
    apply(c);
    const std::string want = run(oracle_, c);
    const std::string got = run(computer::scripts::dump(), c);
    EXPECT_EQ(got, want) << c.name;
    // Guards against both sides failing in the same way. Every case except noWindow must show a
    // row separator, and noWindow must show the no-window refusal.
    EXPECT_NE(want.find(c.name == "noWindow" ? "ERR_NOWIN" : "|"), std::string::npos)
        << c.name << ": " << want;
  }
}

// Every row the dump gives can be found again by the element script under
// its path, role and name, at the row's centre (or as an element without a
// rectangle), also when a vanished element made both fall back to the walk.
TEST_F(DumpOracle, ElementPathsAgreeWithTheDumpsNumbering) {
  // In the fallback case a navigate fault on agree makes both the dump and the element script fall
  // back to the walk.
  const DumpCase cases[] = {
      {"cached"},
      {"fallback", {fault("agree", "navigate")}},
  };
  for (const DumpCase& c : cases) {
    apply(c);
    const computer::NodeList rows = computer::parseDumpRows(run(computer::scripts::dump(), c));
    ASSERT_GT(rows.size(), 10u) << c.name;
    const std::string pid = std::to_string(world_->pid(c.process));
    for (const auto& n : rows) {
      // Only rows below the headers whose paths start with 1 are located. The rest carry
      // fractional rectangles, whose rounded row values need not give the script's centre.
      if (n->depth == 0 || !n->path.starts_with("1")) continue;  // headers; fractional rects
      // Locates each element by the path, role and name the dump reported. The name passes through
      // freeTextArg like any free text.
      auto out = runner_.runScriptFile(
          ctx_, kOracleLimit, computer::scripts::elementAction(),
          {pid, n->path, n->role, computer::scripts::freeTextArg(n->name),
           std::string(lines::kOpLocate), computer::pressOrderArg(), "="});
      // A row with zero width and height stands for an element without a rectangle, so locating it
      // must fail with ERR_NORECT.
      if (n->w == 0 && n->h == 0) {
        ASSERT_FALSE(out.has_value()) << c.name << " " << n->path;
        EXPECT_NE(out.error().message().find("ERR_NORECT"), std::string::npos)
            << c.name << " " << n->path << ": " << out.error().message();
        continue;
      }
      ASSERT_TRUE(out.has_value()) << c.name << " " << n->path << ": " << out.error().message();
      // The centre is at + size/2, rounded to nearest in the current rounding mode. For example, x
      // 5 with w 100 gives 55, while x 0 with w 5 gives 2.5, which the default mode rounds to 2.
      const auto centre = [](int64_t at, int64_t size) {
        return static_cast<int64_t>(std::nearbyint(static_cast<double>(at) + size / 2.0));
      };
      EXPECT_EQ(*out, cat(centre(n->x, n->w), ",", centre(n->y, n->h))) << c.name << " " << n->path;
    }
  }
}

}  // namespace
}  // namespace oxel::realps
