// Test-only: a server with the fourteen tools on a fake platform, a store
// on hand-set clocks and logged pauses, plus the table form of tool cases.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "computer/fake_platform.h"
#include "computer/test_clock.h"
#include "computer/tools.h"
#include "mcpserver/json.h"
#include "mcpserver/server.h"

namespace oxel::computer {

/// What a tool call answered: the error flag and the items, texts as they
/// are and images as "image/png:<base64>".
struct Reply {
  bool isError = false;
  std::vector<std::string> items;
  bool operator==(const Reply&) const = default;
};

inline void PrintTo(const Reply& r, std::ostream* os) {
  *os << (r.isError ? "error" : "ok") << " {";
  for (const auto& i : r.items) *os << "\n  <" << i << ">";
  *os << "}";
}

/// A successful one-text answer.
inline Reply ok(std::string text) { return {false, {std::move(text)}}; }

/// A failed answer with the message.
inline Reply err(const std::string& message) {
  return {true, {"error: " + message}};
}

/// The id the first snapshot of a harness gets.
inline constexpr char kS1[] = "s1718000000-1";

/// The refusals of a target with neither a point nor an index, and of a
/// snapshot id without an index.
inline constexpr char kNoXY[] = "缺少坐标：元素模式需 state_id+index，坐标模式需 x+y";
inline constexpr char kNoIndex[] =
    "给了 state_id 就必须给 index（元素在 state 树中的索引）";

class Harness {
 public:
  /// The tools with the default image limits, or those given, under the
  /// policy given (none by default).
  explicit Harness(ImageLimits images = {}, Policy policy = {}) {
    registerComputerTools(
        server, p,
        ToolEnv{.store = &store,
                .sleep = [this](std::chrono::milliseconds d) {
                  p.log(cat("sleep ", d.count(), "ms"));
                },
                .wait = [this](const Context&, std::chrono::nanoseconds d)
                    -> Status {
                  p.log(cat("wait ", d.count(), "ns"));
                  return {};
                },
                .images = images,
                .policy = std::move(policy)});
  }

  /// Calls a tool through the server with the raw arguments.
  Reply call(std::string_view tool, std::string_view args,
             const Context& ctx = Context::background()) {
    const std::string params = cat(R"({"name":)", json::write(std::string(tool)),
                                   R"(,"arguments":)", args, "}");
    return toReply(server.callTool(ctx, params));
  }

  /// Stores a snapshot and returns its id.
  std::string snap(NodeList nodes, std::string app = "记事本",
                   std::string bundle = "", int64_t pid = 42) {
    return store.put(pid, std::move(app), std::move(bundle), std::move(nodes))
        ->id;
  }

  static Reply toReply(const json::Value& result) {
    Reply r;
    if (const json::Value* e = result.find("isError")) r.isError = e->asBool();
    for (const json::Value& item : result.find("content")->items()) {
      const json::Value* text = item.find("text");
      if (item.find("type")->asString() == "image") {
        r.items.push_back(item.find("mimeType")->asString() + ":" +
                          item.find("data")->asString());
      } else {
        r.items.push_back(text != nullptr ? text->asString() : "");
      }
    }
    return r;
  }

  TestClock clock;
  StateStore store = clock.store();
  FakePlatform p;
  mcp::Server server{"test", "0"};
};

/// One row of a tool table: prepare the fake and the store, call the tool
/// with the raw arguments, compare the answer and the platform calls.
struct ToolCase {
  std::string name;
  std::string args;
  std::function<void(Harness&)> setup;
  Reply want;
  std::vector<std::string> calls;
  std::function<void(Harness&)> check;  // optional extra checks afterwards
};

inline void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.name; }

/// Runs one row against a fresh harness.
inline void runCase(std::string_view tool, const ToolCase& c) {
  Harness h;
  if (c.setup) c.setup(h);
  EXPECT_EQ(h.call(tool, c.args), c.want) << "arguments: " << c.args;
  EXPECT_EQ(h.p.calls(), c.calls);
  if (c.check) c.check(h);
}

/// Names the rows of a table by their name.
inline std::string caseName(const testing::TestParamInfo<ToolCase>& info) {
  return info.param.name;
}

/// Shared snapshot for the element tools: window 1 at (100,100) 400x300,
/// an Edit [2] named 正文 at path 1.1, a Button [3] with a 35-character
/// name at path 1.2.
inline NodeList standardDump() {
  auto n = [](Node v) { return std::make_shared<const Node>(std::move(v)); };
  return {n({.depth = 0, .path = "1", .role = "Window", .name = "记事本",
             .x = 100, .y = 100, .w = 400, .h = 300, .windowId = 555}),
          n({.depth = 1, .path = "1", .role = "Window", .name = "记事本",
             .x = 100, .y = 100, .w = 400, .h = 300}),
          n({.depth = 2, .path = "1.1", .role = "Edit", .name = "正文",
             .x = 120, .y = 150, .w = 300, .h = 200}),
          n({.depth = 2, .path = "1.2", .role = "Button",
             .name = "确定确定确定确定确定确定确定确定确定确定确定确定确定确定确定确定确定",
             .x = 400, .y = 360, .w = 80, .h = 30})};
}

/// A harness whose snapshot is the standard one, with no other answers.
inline void snapOnly(Harness& h) { h.snap(standardDump()); }

}  // namespace oxel::computer
