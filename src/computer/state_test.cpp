#include "computer/state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "computer/test_clock.h"

namespace oxel::computer {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;

NodeList nodes(std::initializer_list<Node> rows) {
  NodeList out;
  for (const Node& n : rows) out.push_back(std::make_shared<const Node>(n));
  return out;
}

TEST(StateStore, IdsCarryWallSecondsAndANeverResetSequence) {
  TestClock clock;
  StateStore store = clock.store();
  EXPECT_EQ(store.put(1, "a", "", {})->ID, "s1718000000-1");
  EXPECT_EQ(store.put(1, "a", "", {})->ID, "s1718000000-2");
  clock.wall = 1718000042;
  EXPECT_EQ(store.put(1, "a", "", {})->ID, "s1718000042-3");
  clock.wall = -5;  // a clock before 1970 still forms an id
  EXPECT_EQ(store.put(1, "a", "", {})->ID, "s-5-4");
}

TEST(StateStore, KeepsWhatWasPut) {
  TestClock clock;
  StateStore store = clock.store();
  NodeList dump = nodes({{.Depth = 0, .Role = "Window"}, {.Depth = 1}});
  StatePtr s = store.put(77, "记事本", "com.x", dump);
  EXPECT_EQ(s->PID, 77);
  EXPECT_EQ(s->App, "记事本");
  EXPECT_EQ(s->BundleID, "com.x");
  EXPECT_EQ(s->At, clock.monoNow());
  ASSERT_EQ(s->Nodes.size(), 2u);
  EXPECT_EQ(s->Nodes[0].get(), dump[0].get());  // the very same rows
  EXPECT_EQ(store.get(s->ID), s);
  EXPECT_EQ(store.get("s1718000000-99"), nullptr);
  EXPECT_EQ(store.get(""), nullptr);
}

TEST(StateStore, HoldsAtMostEightAndPushesOutTheOldest) {
  TestClock clock;
  StateStore store = clock.store();
  std::vector<std::string> ids;
  for (int i = 0; i < 9; ++i) ids.push_back(store.put(i, "a", "", {})->ID);
  EXPECT_EQ(store.get(ids[0]), nullptr);
  for (int i = 1; i < 9; ++i) EXPECT_NE(store.get(ids[i]), nullptr) << ids[i];
  ids.push_back(store.put(9, "a", "", {})->ID);
  EXPECT_EQ(store.get(ids[1]), nullptr);
  EXPECT_NE(store.get(ids[2]), nullptr);
}

TEST(StateStore, ExpiresAfterSixHundredSecondsOnTheMonotonicClock) {
  TestClock clock;
  StateStore store = clock.store();
  StatePtr s = store.put(1, "a", "", {});
  clock.advance(seconds(600));
  EXPECT_EQ(store.get(s->ID), s) << "exactly 600 s is still valid";
  clock.wall = 1;  // the wall clock plays no part in expiry
  EXPECT_EQ(store.get(s->ID), s);
  clock.advance(nanoseconds(1));
  EXPECT_EQ(store.get(s->ID), nullptr);
  EXPECT_EQ(store.get(s->ID), nullptr) << "absent every time";
  StatePtr fresh = store.put(2, "b", "", {});
  EXPECT_EQ(store.get(fresh->ID), fresh);
  EXPECT_EQ(s->App, "a") << "a holder keeps its snapshot alive";
}

TEST(StateStore, HolderKeepsEvictedSnapshotAlive) {
  TestClock clock;
  StateStore store = clock.store();
  StatePtr first = store.put(1, "first", "", nodes({{.Name = "keep"}}));
  for (int i = 0; i < 8; ++i) store.put(2, "x", "", {});
  EXPECT_EQ(store.get(first->ID), nullptr);
  EXPECT_EQ(first->Nodes[0]->Name, "keep");
}

TEST(StateStore, ProcessWideStoreIsOneInstance) {
  EXPECT_EQ(&stateStore(), &stateStore());
  StatePtr s = stateStore().put(5, "p", "", {});
  EXPECT_EQ(stateStore().get(s->ID), s);
  // Real wall clock: the id holds the current Unix time in seconds.
  const int64_t now = std::chrono::duration_cast<seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  const std::string prefix = s->ID.substr(1, s->ID.find('-') - 1);
  EXPECT_NEAR(std::stoll(prefix), now, 5);
}

TEST(StateStoreConcurrent, PutGetRenderFromManyThreads) {
  StateStore store;  // real clocks
  constexpr int kThreads = 8;
  constexpr int kRounds = 300;
  std::vector<std::vector<std::string>> seen(kThreads);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        StatePtr s = store.put(t, "app" + std::to_string(t), "",
                               nodes({{.Role = "Window", .Name = "w"}}));
        seen[t].push_back(s->ID);
        if (StatePtr got = store.get(s->ID); got && got->PID != t) ++wrong;
        // Read a recent id of another thread; it may be gone already.
        const auto& other = seen[t];
        if (StatePtr got = store.get(other[other.size() / 2])) {
          if (renderState(*got).find("state_id=" + got->ID) != 0) ++wrong;
        }
        if (renderState(*s).empty()) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  std::set<std::string> ids;
  for (const auto& v : seen) ids.insert(v.begin(), v.end());
  EXPECT_EQ(ids.size(), size_t{kThreads * kRounds}) << "ids are unique";
  // Exactly the last eight stored survive.
  int present = 0;
  for (const std::string& id : ids) present += store.get(id) != nullptr;
  EXPECT_EQ(present, 8);
}

struct TruncCase {
  std::string name;
  std::string in;
  size_t n;
  std::string want;
};

void PrintTo(const TruncCase& c, std::ostream* os) { *os << c.name; }

class TruncTest : public testing::TestWithParam<TruncCase> {};

TEST_P(TruncTest, CutsByCodePoints) {
  EXPECT_EQ(trunc(GetParam().in, GetParam().n), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    All, TruncTest,
    testing::Values(
        TruncCase{"empty", "", 3, ""},
        TruncCase{"shorter", "ab", 3, "ab"},
        TruncCase{"exact", "abc", 3, "abc"},
        TruncCase{"oneOver", "abcd", 3, "abc…"},
        TruncCase{"chineseExact", "中文字", 3, "中文字"},
        TruncCase{"chineseOver", "中文字符", 3, "中文字…"},
        TruncCase{"emojiAreOneEach", "😀😀😀😀", 2, "😀😀…"},
        TruncCase{"mixed", "a中😀b", 3, "a中😀…"},
        TruncCase{"zero", "x", 0, "…"}),
    [](const auto& info) { return info.param.name; });

TEST(ErrChanged, MessageAndKind) {
  Error e = errChanged("元素 [3] 已不存在");
  EXPECT_EQ(e.message(),
            "界面已变化：元素 [3] 已不存在；请重新 computer_get_app_state "
            "观察后再操作");
  EXPECT_EQ(e.kind(), ErrorKind::kChanged);
  EXPECT_TRUE(Error::wrap("outer", e).is(ErrorKind::kChanged));
  EXPECT_FALSE(Error("界面已变化：x").is(ErrorKind::kChanged));
}

struct RenderCase {
  std::string name;
  NodeList nodes;
  std::string want;  // after the header and legend lines
};

void PrintTo(const RenderCase& c, std::ostream* os) { *os << c.name; }

class RenderTest : public testing::TestWithParam<RenderCase> {};

const char kLegend[] =
    "格式: [索引] 角色 \"名称\" =值 (x,y,w,h) ✗禁用；动作工具传 "
    "state_id+index 定位元素";

TEST_P(RenderTest, ExactText) {
  State s{.ID = "s1-2", .PID = 42, .App = "my \"app\"", .Nodes = GetParam().nodes};
  const std::string head = "state_id=s1-2 app=\"my \\\"app\\\"\" pid=42 元素数=" +
                           std::to_string(GetParam().nodes.size()) + "\n" +
                           kLegend;
  const std::string want =
      GetParam().want.empty() ? head : head + "\n" + GetParam().want;
  EXPECT_EQ(renderState(s), want);
}

const std::string k60(60, 'n');
const std::string k80(80, 'v');

INSTANTIATE_TEST_SUITE_P(
    All, RenderTest,
    testing::Values(
        RenderCase{"noNodes", {}, ""},
        RenderCase{
            "windowAndElements",
            nodes({{.Depth = 0, .Path = "1", .Role = "Window", .Name = "记事本",
                    .X = -10, .Y = 20, .W = 800, .H = 600, .WindowID = 1234},
                   {.Depth = 1, .Path = "1", .Role = "Window", .Name = "记事本",
                    .X = -10, .Y = 20, .W = 800, .H = 600},
                   {.Depth = 2, .Path = "1.1", .Role = "Edit", .Name = "正文",
                    .Desc = "帮助", .Value = "hello", .X = 0, .Y = 40, .W = 780,
                    .H = 500},
                   {.Depth = 3, .Path = "1.1.1", .Role = "Button",
                    .Enabled = false}}),
            "窗口:\n"
            "[0] Window \"记事本\" (-10,20 800x600) window_id=1234\n"
            "  [1] Window \"记事本\" (-10,20 800x600)\n"
            "    [2] Edit \"正文\" (帮助) =\"hello\" (0,40 780x500)\n"
            "      [3] Button ✗"},
        RenderCase{"disabledBeforeWindowId",
                   nodes({{.Role = "Window", .W = 1, .H = 1, .Enabled = false,
                           .WindowID = 7}}),
                   "窗口:\n[0] Window (0,0 1x1) ✗ window_id=7"},
        RenderCase{"noRectUnlessWidthPositive",
                   nodes({{.Role = "A", .X = 5, .Y = 5, .W = 0, .H = 10},
                          {.Role = "B", .X = 5, .Y = 5, .W = -1, .H = 10},
                          {.Role = "C", .X = 5, .Y = 5, .W = 3, .H = 0}}),
                   "窗口:\n[0] A\n[1] B\n[2] C (5,5 3x0)"},
        RenderCase{"windowIdOnlyWhenPositive",
                   nodes({{.Role = "Window", .WindowID = -3},
                          {.Role = "Window", .WindowID = 0}}),
                   "窗口:\n[0] Window\n[1] Window"},
        RenderCase{"escapesQuotesBackslashesAndControls",
                   nodes({{.Role = "Text", .Name = "a\"b\\c\td",
                           .Desc = "raw \"desc\"", .Value = "1\n2"}}),
                   "窗口:\n[0] Text \"a\\\"b\\\\c\\td\" (raw \"desc\") "
                   "=\"1\\n2\""},
        RenderCase{"nameCutAfterSixty",
                   nodes({{.Role = "A", .Name = k60},
                          {.Role = "B", .Name = k60 + "x"},
                          {.Role = "C", .Desc = k60 + "yz"}}),
                   "窗口:\n[0] A \"" + k60 + "\"\n[1] B \"" + k60 +
                       "…\"\n[2] C (" + k60 + "…)"},
        RenderCase{"valueCutAfterEighty",
                   nodes({{.Role = "A", .Value = k80},
                          {.Role = "B", .Value = k80 + "w"}}),
                   "窗口:\n[0] A =\"" + k80 + "\"\n[1] B =\"" + k80 + "…\""},
        RenderCase{"cutBeforeQuoting",
                   nodes({{.Role = "A", .Name = std::string(59, 'q') + "\"\"\""}}),
                   "窗口:\n[0] A \"" + std::string(59, 'q') + "\\\"…\""},
        RenderCase{"extremeDepthsAndCoordinates",
                   nodes({{.Depth = -4, .Role = "Neg"},
                          {.Depth = INT64_MAX, .Role = "Deep"},
                          {.Role = "Big", .X = INT64_MIN, .Y = INT64_MAX,
                           .W = INT64_MAX, .H = INT64_MIN,
                           .WindowID = INT64_MAX}}),
                   "窗口:\n[0] Neg\n" + std::string(200, ' ') +
                       "[1] Deep\n[2] Big (-9223372036854775808,"
                       "9223372036854775807 9223372036854775807x"
                       "-9223372036854775808) window_id=9223372036854775807"},
        RenderCase{"trailingLineFeedsOfTheLastRowRemoved",
                   nodes({{.Role = "A\n\n"}}),
                   "窗口:\n[0] A"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace oxel::computer
