#include "linux/atspi.h"

#include <algorithm>
#include <climits>
#include <mutex>

#include "base/format.h"
#include "linux/roles.h"

namespace oxel::computer::atspi {
namespace {

constexpr std::chrono::milliseconds kCallLimit{1500};
// A signal storm must not keep an operation from starting.
constexpr int kMostSignals = 10000;

// The error slot of one libatspi call; freed when replaced or at the end.
class GErr {
 public:
  GErr() = default;
  ~GErr() { g_clear_error(&e_); }
  GErr(const GErr&) = delete;
  GErr& operator=(const GErr&) = delete;
  GError** out() {
    g_clear_error(&e_);
    return &e_;
  }
  explicit operator bool() const { return e_ != nullptr; }

 private:
  GError* e_ = nullptr;
};

// Takes a string libatspi handed over; "" for none.
std::string take(gchar* s) {
  if (s == nullptr) return "";
  std::string out(s);
  g_free(s);
  return out;
}

bool has(AtspiStateSet* states, AtspiStateType s) {
  return states != nullptr && atspi_state_set_contains(states, s);
}

Ref<AtspiStateSet> statesOf(AtspiAccessible* e) {
  return Ref<AtspiStateSet>(atspi_accessible_get_state_set(e));
}

int childCount(AtspiAccessible* e) {
  GErr err;
  const int n = atspi_accessible_get_child_count(e, err.out());
  return err ? 0 : n;
}

Element childAt(AtspiAccessible* e, int i) {
  GErr err;
  Element c(atspi_accessible_get_child_at_index(e, i, err.out()));
  return err ? nullptr : std::move(c);
}

// The text's content up to `end` characters (-1: all).
std::string textUpTo(AtspiAccessible* e, int end) {
  Ref<AtspiText> t(atspi_accessible_get_text_iface(e));
  if (!t) return "";
  GErr err;
  std::string s = take(atspi_text_get_text(t.get(), 0, end, err.out()));
  return err ? "" : s;
}

std::string valueOf(AtspiAccessible* e, AtspiStateSet* states) {
  if (Ref<AtspiValue> v{atspi_accessible_get_value_iface(e)}) {
    GErr err;
    const double cur = atspi_value_get_current_value(v.get(), err.out());
    return err ? "" : numberText(cur);
  }
  // A row shows at most 90 code units: 100 characters are enough.
  if (has(states, ATSPI_STATE_EDITABLE)) return textUpTo(e, 100);
  return "";
}

// The showing children of an element that manages its descendants (a
// table's cells, made on demand): one Collection call instead of one per
// child. Nothing when the element cannot answer, or answers with more
// than its children (descendants further down), and the caller asks each
// child.
std::optional<std::vector<Element>> showingChildren(AtspiAccessible* parent, int n) {
  Ref<AtspiCollection> col(atspi_accessible_get_collection_iface(parent));
  if (!col) return std::nullopt;
  Ref<AtspiStateSet> showing(atspi_state_set_new(nullptr));
  atspi_state_set_add(showing.get(), ATSPI_STATE_SHOWING);
  Ref<AtspiMatchRule> rule(atspi_match_rule_new(
      showing.get(), ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_NONE,
      nullptr, ATSPI_Collection_MATCH_NONE, nullptr, ATSPI_Collection_MATCH_NONE, FALSE));
  GErr err;
  GArray* found = atspi_collection_get_matches(
      col.get(), rule.get(), ATSPI_Collection_SORT_ORDER_CANONICAL, 0, FALSE, err.out());
  if (found == nullptr) return std::nullopt;
  std::vector<Element> out;
  for (guint i = 0; i < found->len; ++i) {
    out.emplace_back(g_array_index(found, AtspiAccessible*, i));
  }
  g_array_free(found, TRUE);
  if (err || static_cast<int>(out.size()) > n) return std::nullopt;
  return out;
}

int64_t gap(int64_t a, int64_t b) { return a > b ? a - b : b - a; }

// The outcome of a call that changes the element: fails naming what was
// asked when libatspi reports an error or the application says no.
Status changed(std::string_view what, gboolean ok, GError* err) {
  if (err == nullptr && ok) return {};
  std::string msg = cat(what, "失败：", err != nullptr ? err->message : "应用拒绝");
  g_clear_error(&err);
  return fail(msg);
}

// The index of the first action named in `names` (in their order), else
// with `orFirst` 0 when there is any; -1 when none fits.
int actionIndex(AtspiAction* a, std::initializer_list<std::string_view> names,
                bool orFirst) {
  GErr err;
  const int n = atspi_action_get_n_actions(a, err.out());
  if (err || n <= 0) return -1;
  std::vector<std::string> have;
  for (int i = 0; i < n; ++i) {
    have.push_back(toLower(take(atspi_action_get_action_name(a, i, err.out()))));
  }
  for (std::string_view want : names) {
    auto it = std::ranges::find(have, want);
    if (it != have.end()) return static_cast<int>(it - have.begin());
  }
  return orFirst ? 0 : -1;
}

}  // namespace

Result<std::unique_ptr<Session>> Session::open() {
  // libatspi keeps one connection per process, whatever the sessions, and
  // cannot try again once it failed to make it (its later calls would end
  // the program): a failure stays the answer.
  static std::mutex initMu;
  static int initResult = -1;
  std::lock_guard lock(initMu);
  if (initResult < 0) initResult = atspi_is_initialized() ? 0 : atspi_init();
  if (initResult != 0 && initResult != 1) {
    return fail(cat("无法连接可达性总线（AT-SPI 初始化失败，代码 ", initResult, "）"));
  }
  return std::unique_ptr<Session>(new Session());
}

Session::~Session() = default;

void Session::begin(const Context& ctx) {
  for (int i = 0; i < kMostSignals && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
  auto limit = kCallLimit;
  if (auto d = ctx.deadline()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*d - Clock::now());
    limit = std::clamp(left, std::chrono::milliseconds(1), kCallLimit);
  }
  const int ms = static_cast<int>(limit.count());
  atspi_set_timeout(ms, ms);
}

Result<std::vector<Element>> windows(const Context& ctx, int64_t pid) {
  std::vector<Element> out;
  Element desktop(atspi_get_desktop(0));
  if (!desktop) return out;
  const int apps = childCount(desktop.get());
  for (int i = 0; i < apps; ++i) {
    if (auto e = ctx.err()) return fail(*e);
    Element app = childAt(desktop.get(), i);
    if (!app) continue;
    GErr err;
    const guint p = atspi_accessible_get_process_id(app.get(), err.out());
    if (err || static_cast<int64_t>(p) != pid) continue;
    const int n = childCount(app.get());
    for (int j = 0; j < n; ++j) {
      if (auto e = ctx.err()) return fail(*e);
      Element w = childAt(app.get(), j);
      if (!w) continue;
      auto states = statesOf(w.get());
      if (has(states.get(), ATSPI_STATE_SHOWING) &&
          has(states.get(), ATSPI_STATE_VISIBLE)) {
        out.push_back(std::move(w));
      }
    }
  }
  return out;
}

std::optional<Rect> extents(AtspiAccessible* e) {
  Ref<AtspiComponent> c(atspi_accessible_get_component_iface(e));
  if (!c) return std::nullopt;
  GErr err;
  AtspiRect* r = atspi_component_get_extents(c.get(), ATSPI_COORD_TYPE_SCREEN, err.out());
  if (r == nullptr) return std::nullopt;
  const Rect out{r->x, r->y, r->width, r->height};
  g_free(r);
  // AT-SPI's "no extents": the smallest coordinates (and a 1x1 size).
  if (err || out.x == INT_MIN || out.y == INT_MIN || out.w < 0 || out.h < 0) {
    return std::nullopt;
  }
  return out;
}

Status eachChild(const Context& ctx, AtspiAccessible* parent,
                 const std::function<bool(Child&)>& visit) {
  const int n = childCount(parent);
  if (n <= 0) return {};
  std::optional<std::vector<Element>> many;
  if (has(statesOf(parent).get(), ATSPI_STATE_MANAGES_DESCENDANTS)) {
    many = showingChildren(parent, n);
  }
  const int count = many ? static_cast<int>(many->size()) : n;
  for (int i = 0; i < count; ++i) {
    if (auto e = ctx.err()) return fail(*e);
    Element c = many ? std::move((*many)[i]) : childAt(parent, i);
    if (!c) continue;
    // The Collection's answer holds showing children only.
    Ref<AtspiStateSet> states = many ? nullptr : statesOf(c.get());
    if (!many && !has(states.get(), ATSPI_STATE_SHOWING)) continue;
    auto r = extents(c.get());
    if (!r) continue;
    Child child{std::move(c), std::move(states), *r};
    if (!visit(child)) break;
  }
  return {};
}

Facts factsOf(AtspiAccessible* e, AtspiStateSet* known) {
  Ref<AtspiStateSet> read;
  if (known == nullptr) read = statesOf(e);
  AtspiStateSet* states = known != nullptr ? known : read.get();
  Facts f;
  f.role = roleOf(e);
  f.name = nameOf(e);
  GErr err;
  f.desc = take(atspi_accessible_get_description(e, err.out()));
  f.value = valueOf(e, states);
  f.enabled = has(states, ATSPI_STATE_ENABLED) || has(states, ATSPI_STATE_SENSITIVE);
  return f;
}

std::string nameOf(AtspiAccessible* e) {
  GErr err;
  return take(atspi_accessible_get_name(e, err.out()));
}

std::string roleOf(AtspiAccessible* e) {
  GErr err;
  const AtspiRole r = atspi_accessible_get_role(e, err.out());
  return roleWord(err ? ATSPI_ROLE_INVALID : r);
}

bool hasState(AtspiAccessible* e, AtspiStateType state) {
  return has(statesOf(e).get(), state);
}

std::string textOf(AtspiAccessible* e) { return textUpTo(e, -1); }

bool takesText(AtspiAccessible* e) {
  if (!hasState(e, ATSPI_STATE_EDITABLE)) return false;
  Ref<AtspiEditableText> t(atspi_accessible_get_editable_text_iface(e));
  return t != nullptr;
}

Status setText(AtspiAccessible* e, const std::string& text) {
  Ref<AtspiEditableText> t(atspi_accessible_get_editable_text_iface(e));
  if (!t) return fail("元素不支持直接设值", ErrorKind::kUnsupported);
  GError* err = nullptr;
  const gboolean ok = atspi_editable_text_set_text_contents(t.get(), text.c_str(), &err);
  return changed("设置文本", ok, err);
}

std::optional<double> currentValue(AtspiAccessible* e) {
  Ref<AtspiValue> v(atspi_accessible_get_value_iface(e));
  if (!v) return std::nullopt;
  GErr err;
  const double cur = atspi_value_get_current_value(v.get(), err.out());
  if (err) return std::nullopt;
  return cur;
}

Status setCurrentValue(AtspiAccessible* e, double value) {
  Ref<AtspiValue> v(atspi_accessible_get_value_iface(e));
  if (!v) return fail("元素不支持直接设值", ErrorKind::kUnsupported);
  GError* err = nullptr;
  const gboolean ok = atspi_value_set_current_value(v.get(), value, &err);
  return changed("设置数值", ok, err);
}

Result<bool> doAction(AtspiAccessible* e, std::initializer_list<std::string_view> names,
                      bool orFirst) {
  Ref<AtspiAction> a(atspi_accessible_get_action_iface(e));
  if (!a) return false;
  const int i = actionIndex(a.get(), names, orFirst);
  if (i < 0) return false;
  GError* err = nullptr;
  const gboolean ok = atspi_action_do_action(a.get(), i, &err);
  if (auto st = changed("按下元素", ok, err); !st) return fail(st.error());
  return true;
}

Result<bool> selectInParent(AtspiAccessible* e) {
  GErr err;
  Element parent(atspi_accessible_get_parent(e, err.out()));
  if (!parent) return false;
  Ref<AtspiSelection> sel(atspi_accessible_get_selection_iface(parent.get()));
  if (!sel) return false;
  const int index = atspi_accessible_get_index_in_parent(e, err.out());
  if (err || index < 0) return false;
  GError* gerr = nullptr;
  const gboolean ok = atspi_selection_select_child(sel.get(), index, &gerr);
  if (auto st = changed("选中元素", ok, gerr); !st) return fail(st.error());
  return true;
}

::Window windowIdOf(const std::vector<x11::TopLevel>& tops, int64_t pid,
                    std::string_view title, const Rect& r) {
  ::Window best = 0;
  int64_t bestGap = 0;
  for (const x11::TopLevel& t : tops) {
    if (t.pid != pid || t.title != title) continue;
    const int64_t g = gap(t.x, r.x) + gap(t.y, r.y) + gap(t.w, r.w) + gap(t.h, r.h);
    if (best == 0 || g < bestGap) {
      best = t.id;
      bestGap = g;
    }
  }
  return best;
}

}  // namespace oxel::computer::atspi
