#include "computer/targeting.h"

#include <limits>

#include "computer/tools.h"
#include "base/format.h"

namespace oxel::computer {

namespace {

// A point this close outside a window's rectangle still belongs to it.
constexpr int64_t kWindowMargin = 8;
// A window whose origin moved further than this counts as moved.
constexpr int64_t kMoveTolerance = 30;

// Saturating sums: compared against in-range values they decide exactly as
// unbounded arithmetic would, whatever coordinates a caller sends.
int64_t satAdd(int64_t a, int64_t b) {
  int64_t r;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  return b > 0 ? std::numeric_limits<int64_t>::max()
               : std::numeric_limits<int64_t>::min();
}

bool within(int64_t v, int64_t lo, int64_t hi) { return lo <= v && v <= hi; }

// |a - b| <= d without computing a - b.
bool near(int64_t a, int64_t b, int64_t d) {
  return within(b, satAdd(a, -d), satAdd(a, d));
}

// The first window header row around the point (with the margin) and its
// ordinal among all header rows, counted from 1; ordinal 0 when none.
std::pair<std::shared_ptr<const Node>, int64_t> snapWindowContaining(
    const State& s, Point pt) {
  int64_t ordinal = 0;
  for (const auto& n : s.nodes) {
    if (n->depth != 0) continue;
    ++ordinal;
    if (n->w <= 0 || n->h <= 0) continue;
    const int64_t right = satAdd(satAdd(n->x, n->w), kWindowMargin);
    const int64_t bottom = satAdd(satAdd(n->y, n->h), kWindowMargin);
    if (within(pt.x, satAdd(n->x, -kWindowMargin), right) &&
        within(pt.y, satAdd(n->y, -kWindowMargin), bottom)) {
      return {n, ordinal};
    }
  }
  return {nullptr, 0};
}

}  // namespace

void TargetRequest::read(ArgReader& r) {
  r.text("state_id", stateId)
      .optInteger("index", index)
      .optInteger("x", x)
      .optInteger("y", y);
}

Result<Point> TargetRequest::resolveXY() const {
  if (!x || !y) return fail("缺少坐标：元素模式需 state_id+index，坐标模式需 x+y");
  return Point{*x, *y};
}

const json::Value& targetingProps() {
  static const json::Value props = json::Value::map({
      {"state_id",
       cstr("computer_get_app_state 返回的 state_id（元素定位模式，与 x/y "
            "二选一，优先）")},
      {"index", cnum("state 树中的元素索引（与 state_id 配对使用）")},
  });
  return props;
}

Error errNoState(std::string_view stateID) {
  return Error(cat("state_id=", stateID,
                   " 不存在或已过期，请重新 computer_get_app_state 观察"));
}

Result<Target> resolveElement(const StateStore& store, const TargetRequest& t) {
  if (t.stateId.empty()) return Target{};
  if (t.index) {
    StatePtr s = store.get(t.stateId);
    if (!s) return fail(errNoState(t.stateId));
    const int64_t count = static_cast<int64_t>(s->nodes.size());
    if (*t.index >= 0 && *t.index < count) {
      return Target{s, s->nodes[static_cast<size_t>(*t.index)]};
    }
    return fail(cat("index=", *t.index, " 超出范围（0..", count - 1,
                    "），请重新 computer_get_app_state"));
  }
  if (t.x || t.y) {
    StatePtr s = store.get(t.stateId);
    if (!s) return fail(errNoState(t.stateId));
    return Target{s, nullptr};
  }
  return fail("给了 state_id 就必须给 index（元素在 state 树中的索引）");
}

Status validateCoordSnapshot(const Context& ctx, Platform& p,
                             const StateStore& store, const TargetRequest& t) {
  auto pt = t.resolveXY();
  if (!pt) return fail(pt.error());
  StatePtr s = store.get(t.stateId);
  if (!s) return fail(errNoState(t.stateId));
  auto [header, ordinal] = snapWindowContaining(*s, *pt);
  if (!header) {
    return fail(cat("坐标 (", pt->x, ",", pt->y, ") 不在快照 ", t.stateId,
                    " 的任何窗口内；坐标须取自该快照，或改用元素模式 "
                    "state_id+index"));
  }
  auto wins = p.appWindows(ctx, s->pid);
  if (!wins) return fail(wins.error());
  if (static_cast<int64_t>(wins->size()) < ordinal) {
    return fail(cat("快照对应的窗口已关闭（快照第 ", ordinal, " 个窗口，现仅 ",
                    wins->size(), " 个）；请重新观察取新坐标"));
  }
  const WindowInfo& now = (*wins)[static_cast<size_t>(ordinal - 1)];
  if (near(header->x, now.x, kMoveTolerance) &&
      near(header->y, now.y, kMoveTolerance)) {
    return {};
  }
  return fail(cat("窗口已移动：快照记录原点 (", header->x, ",", header->y,
                  ")，现帧原点 (", now.x, ",", now.y,
                  ")——旧坐标会点错目标（可能落进其他应用）；请重新 "
                  "computer_get_app_state / computer_screenshot 取新坐标"));
}

}  // namespace oxel::computer
