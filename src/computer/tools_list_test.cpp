// The catalogue as a whole: the exact tools/list answer, the schema helpers,
// and many tool calls at once.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "computer/tool_harness.h"

namespace oxel::computer {
namespace {

using json::Value;

// tests/golden/tools_list.json holds the exact bytes of the response to
// {"jsonrpc":"2.0","id":1,"method":"tools/list"}, followed by one line feed.
std::string golden() {
  std::ifstream in(OXEL_GOLDEN_DIR "/tools_list.json", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string s = ss.str();
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

TEST(ToolsList, MatchesGoldenBytes) {
  const std::string want = golden();
  ASSERT_FALSE(want.empty()) << "golden file missing";
  FakePlatform p;
  mcp::Server server("oxel-computer", "test");
  registerComputerTools(server, p);
  auto got = server.Dispatch(Context::background(),
                             R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, want);
  EXPECT_TRUE(p.calls().empty()) << "listing runs nothing";
}

TEST(ToolsList, UnknownToolNamesTheFourteen) {
  Harness h;
  EXPECT_EQ(h.call("computer_nope", "{}"),
            (Reply{true,
                   {"unknown tool \"computer_nope\" (available: "
                    "[computer_activate_app computer_click computer_clipboard "
                    "computer_drag computer_get_app_state computer_key "
                    "computer_list_apps computer_list_displays "
                    "computer_screen_size computer_screenshot computer_scroll "
                    "computer_set_value computer_type computer_wait])"}}));
}

TEST(SchemaHelpers, BuildMaps) {
  EXPECT_EQ(json::write(cnum("数")), R"({"description":"数","type":"number"})");
  EXPECT_EQ(json::write(cstr("字")), R"({"description":"字","type":"string"})");
  EXPECT_EQ(json::write(cenum({"b", "a"}, "选")),
            R"({"description":"选","enum":["b","a"],"type":"string"})");
  EXPECT_EQ(json::write(cobj(Value::map({}))),
            R"({"properties":{},"required":[],"type":"object"})");
  EXPECT_EQ(json::write(cobj(Value::map({{"z", cnum("z")}}), "z", std::string("y"))),
            R"({"properties":{"z":{"description":"z","type":"number"}},)"
            R"("required":["z","y"],"type":"object"})");
  const auto items = ctext("文本");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].type, "text");
  EXPECT_EQ(items[0].text, "文本");
}

TEST(SchemaHelpers, MergePropsAddsOnlyMissingNames) {
  Value dst = Value::map({{"index", cstr("own index")}, {"b", cnum("b")}});
  const Value src = Value::map({{"index", cnum("shared")}, {"a", cnum("a")},
                                {"INDEX", cnum("other case")}});
  mergeProps(dst, src);
  EXPECT_EQ(json::write(dst),
            R"({"INDEX":{"description":"other case","type":"number"},)"
            R"("a":{"description":"a","type":"number"},)"
            R"("b":{"description":"b","type":"number"},)"
            R"("index":{"description":"own index","type":"string"}})");
  Value empty = Value::map({});
  mergeProps(empty, Value::map({}));
  EXPECT_EQ(json::write(empty), "{}");
}

// Handlers run unserialised on the HTTP transport: many calls at once share
// the store and the platform and each still gets its own answer.
TEST(ToolsConcurrent, ManyCallsAtOnce) {
  Harness h;
  h.p.answers.apps = std::vector<AppInfo>{{.pid = 42, .name = "记事本", .frontmost = true}};
  h.p.answers.dumpElements = standardDump();
  h.p.answers.pressElement = PressOutcome{.pressed = true};
  h.p.answers.locateElement = Point{1, 2};
  constexpr int kThreads = 8;
  constexpr int kRounds = 40;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        const Reply state = h.call("computer_get_app_state", "{}");
        const std::string& text = state.items.at(0);
        const std::string id = text.substr(9, text.find(' ') - 9);
        const Reply click = h.call(
            "computer_click", cat(R"({"state_id":")", id, R"(","index":2})"));
        // The snapshot may have been pushed out by other threads already.
        if (click != ok("已点击元素 [2] Edit \"正文\"（可达性 API 直点）") &&
            click.items.at(0).find("不存在或已过期") == std::string::npos) {
          ++wrong;
        }
        if (h.call("computer_scroll", R"({"x":3})") !=
            ok("已在 (3,0) 向 down 滚动 3 行")) {
          ++wrong;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GE(h.p.calls().size(), size_t{kThreads * kRounds * 3});
  EXPECT_NE(h.store.get(cat("s1718000000-", kThreads * kRounds)), nullptr);
}

}  // namespace
}  // namespace oxel::computer
