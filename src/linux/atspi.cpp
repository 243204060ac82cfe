#include "linux/atspi.h"

#include <algorithm>
#include <climits>
#include <mutex>

#include <dbus/dbus.h>
#include <dlfcn.h>

#include "base/format.h"
#include "linux/roles.h"
#include "linux/selection.h"

namespace oxel::computer::atspi {
namespace {

constexpr std::chrono::milliseconds kCallLimit{1500};
// The bound of each D-Bus call of the running operation (Session::begin).
int callTimeoutMs = static_cast<int>(kCallLimit.count());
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

// Questions to elements sent together and answered together: the wait
// for many answers is one round trip instead of one each. libatspi asks
// one question at a time; the dump asks the same few of every element.
class Batch {
 public:
  Batch() = default;
  // Questions bounded by `limitMs` rather than the operation's call bound
  // (the nearer of the two).
  explicit Batch(int limitMs) : limitMs_(std::min(limitMs, callTimeoutMs)) {}
  ~Batch() {
    for (DBusPendingCall* p : pending_) {
      if (p == nullptr) continue;
      dbus_pending_call_cancel(p);
      dbus_pending_call_unref(p);
    }
    for (DBusMessage* m : replies_) {
      if (m != nullptr) dbus_message_unref(m);
    }
  }
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  // Sends the question; its number reads the answer after wait().
  size_t ask(AtspiAccessible* e, const char* iface, const char* method,
             const std::function<void(DBusMessage*)>& args = {}) {
    return askAt(e, ATSPI_OBJECT(e)->path, iface, method, args);
  }

  // The same of another object of the element's application.
  size_t askAt(AtspiAccessible* e, const char* path, const char* iface, const char* method,
               const std::function<void(DBusMessage*)>& args = {}) {
    const AtspiObject* o = ATSPI_OBJECT(e);
    DBusPendingCall* p = nullptr;
    if (o->app != nullptr && o->app->bus != nullptr && o->app->bus_name != nullptr) {
      DBusMessage* m = dbus_message_new_method_call(o->app->bus_name, path, iface, method);
      if (m != nullptr) {
        if (args) args(m);
        const int limit = limitMs_ > 0 ? limitMs_ : callTimeoutMs;
        if (!dbus_connection_send_with_reply(o->app->bus, m, &p, limit)) p = nullptr;
        dbus_message_unref(m);
      }
    }
    pending_.push_back(p);
    return pending_.size() - 1;
  }

  // A question not asked: its answer is none.
  void none() { pending_.push_back(nullptr); }

  // How many questions there are, asked or not: the number of the next.
  size_t size() const { return pending_.size(); }

  // A property of the element's interface.
  size_t property(AtspiAccessible* e, const char* iface, const char* name) {
    return ask(e, DBUS_INTERFACE_PROPERTIES, "Get", [&](DBusMessage* m) {
      dbus_message_append_args(m, DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING, &name,
                               DBUS_TYPE_INVALID);
    });
  }

  void wait() {
    replies_.resize(pending_.size(), nullptr);
    for (size_t i = 0; i < pending_.size(); ++i) {
      DBusPendingCall* p = pending_[i];
      if (p == nullptr) continue;
      dbus_pending_call_block(p);
      replies_[i] = dbus_pending_call_steal_reply(p);
      dbus_pending_call_unref(p);
      pending_[i] = nullptr;
    }
  }

  // The answer, or null when the element gave none (an error included).
  DBusMessage* answer(size_t i) const {
    DBusMessage* m = i < replies_.size() ? replies_[i] : nullptr;
    return m != nullptr && dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_METHOD_RETURN ? m
                                                                                        : nullptr;
  }

  // The answer, handed over to the caller (who unrefs it); null as above.
  DBusMessage* release(size_t i) {
    DBusMessage* m = answer(i);
    if (m != nullptr) replies_[i] = nullptr;
    return m;
  }

 private:
  int limitMs_ = 0;  // 0: the operation's bound
  std::vector<DBusPendingCall*> pending_;
  std::vector<DBusMessage*> replies_;
};

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";

// libatspi's own makers of an element: from a GetChildAtIndex answer (it
// unrefs the answer), and from an application's bus name and a path.
// libatspi exports them without declaring them: they are looked up, and
// children are fetched one by one where they are missing.
using FromAnswer = AtspiAccessible* (*)(DBusMessage*);
using FromPath = AtspiAccessible* (*)(const char*, const char*);
FromAnswer fromAnswer() {
  static const auto f = reinterpret_cast<FromAnswer>(
      dlsym(RTLD_DEFAULT, "_atspi_dbus_return_accessible_from_message"));
  return f;
}
FromPath fromPath() {
  static const auto f =
      reinterpret_cast<FromPath>(dlsym(RTLD_DEFAULT, "_atspi_ref_accessible"));
  return f;
}

// The child a GetChildAtIndex answer names; null for no answer.
Element childFrom(Batch& batch, size_t i) {
  DBusMessage* m = batch.release(i);
  if (m == nullptr) return nullptr;
  if (std::string_view(dbus_message_get_signature(m)) != "(so)") {
    dbus_message_unref(m);
    return nullptr;
  }
  return Element{fromAnswer()(m)};
}

// Asks for the child at `index`.
void askChild(Batch& batch, AtspiAccessible* parent, int index) {
  batch.ask(parent, kAccessible, "GetChildAtIndex", [index](DBusMessage* m) {
    const dbus_int32_t i = index;
    dbus_message_append_args(m, DBUS_TYPE_INT32, &i, DBUS_TYPE_INVALID);
  });
}

// The children [first, end) of the element, asked for together: the
// questions libatspi would ask one after another, answered in one wait.
// A child the element no longer has is left out, as one by one.
std::vector<Element> childrenTogether(AtspiAccessible* parent, int first, int end) {
  Batch batch;
  for (int i = first; i < end; ++i) askChild(batch, parent, i);
  batch.wait();
  std::vector<Element> out;
  for (int i = 0; i < end - first; ++i) {
    if (Element c = childFrom(batch, static_cast<size_t>(i))) out.push_back(std::move(c));
  }
  return out;
}

// The states of a GetState answer as a bit set (bit n: AtspiStateType n).
uint64_t stateBits(DBusMessage* m) {
  DBusMessageIter it, arr;
  if (m == nullptr || !dbus_message_iter_init(m, &it) ||
      dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY) {
    return 0;
  }
  dbus_message_iter_recurse(&it, &arr);
  uint64_t bits = 0;
  for (int word = 0; word < 2 && dbus_message_iter_get_arg_type(&arr) == DBUS_TYPE_UINT32;
       ++word) {
    dbus_uint32_t v = 0;
    dbus_message_iter_get_basic(&arr, &v);
    bits |= static_cast<uint64_t>(v) << (32 * word);
    dbus_message_iter_next(&arr);
  }
  return bits;
}

// The four numbers of a GetExtents answer, unchecked.
std::optional<Rect> rawRectOf(DBusMessage* m) {
  DBusMessageIter it, st;
  if (m == nullptr || !dbus_message_iter_init(m, &it) ||
      dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_STRUCT) {
    return std::nullopt;
  }
  dbus_message_iter_recurse(&it, &st);
  int64_t v[4] = {};
  for (int64_t& x : v) {
    if (dbus_message_iter_get_arg_type(&st) != DBUS_TYPE_INT32) return std::nullopt;
    dbus_int32_t i = 0;
    dbus_message_iter_get_basic(&st, &i);
    x = i;
    dbus_message_iter_next(&st);
  }
  return Rect{v[0], v[1], v[2], v[3]};
}

// The rectangle of a GetExtents answer; nothing for AT-SPI's "no extents".
std::optional<Rect> rectOf(DBusMessage* m) {
  auto r = rawRectOf(m);
  if (!r || r->x == INT_MIN || r->y == INT_MIN || r->w < 0 || r->h < 0) return std::nullopt;
  return r;
}

// The single basic value of an answer, inside a variant or not.
template <class T>
std::optional<T> basicOf(DBusMessage* m, int type) {
  DBusMessageIter it, var;
  if (m == nullptr || !dbus_message_iter_init(m, &it)) return std::nullopt;
  DBusMessageIter* at = &it;
  if (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_VARIANT) {
    dbus_message_iter_recurse(&it, &var);
    at = &var;
  }
  if (dbus_message_iter_get_arg_type(at) != type) return std::nullopt;
  T v{};
  dbus_message_iter_get_basic(at, &v);
  return v;
}

std::string stringOf(DBusMessage* m) {
  auto s = basicOf<const char*>(m, DBUS_TYPE_STRING);
  return s && *s != nullptr ? std::string(*s) : std::string();
}

int64_t gap(int64_t a, int64_t b) { return a > b ? a - b : b - a; }

// The outcome of a call that changes the element, asked at `asked`: fails
// naming what was asked when libatspi reports an error or the application
// says no. An error that came only when the call's bound ran out is the
// application not answering in time: it may still make the change later,
// so the outcome is not known (a deadline, which callers must not follow
// with another way of making the same change).
Status changed(std::string_view what, gboolean ok, GError* err, Clock::time_point asked) {
  if (err == nullptr && ok) return {};
  // libdbus times the call from a little after `asked`, to the millisecond.
  constexpr std::chrono::milliseconds kTimerSlack{20};
  const bool late = err != nullptr &&
                    Clock::now() - asked + kTimerSlack >= std::chrono::milliseconds(callTimeoutMs);
  const std::string msg =
      late ? cat(what, "超时：应用 ", callTimeoutMs, " ms 内未应答，稍后仍可能生效")
           : cat(what, "失败：", err != nullptr ? err->message : "应用拒绝");
  g_clear_error(&err);
  return fail(msg, late ? ErrorKind::kDeadlineExceeded : ErrorKind::kOther);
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

Result<std::unique_ptr<Session>> Session::open(Fetch how) {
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
  if (fromAnswer() == nullptr || fromPath() == nullptr) how = Fetch::kOneByOne;
  return std::unique_ptr<Session>(new Session(how));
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
  callTimeoutMs = static_cast<int>(limit.count());
  atspi_set_timeout(callTimeoutMs, callTimeoutMs);
}

namespace {

// Calls `visit` with each application registered on the bus and its
// process id, until the context ends.
Status eachApplication(const Context& ctx,
                       const std::function<Status(AtspiAccessible*, int64_t)>& visit) {
  Element desktop(atspi_get_desktop(0));
  if (!desktop) return {};
  const int apps = childCount(desktop.get());
  for (int i = 0; i < apps; ++i) {
    if (auto e = ctx.err()) return fail(*e);
    Element app = childAt(desktop.get(), i);
    if (!app) continue;
    GErr err;
    const guint pid = atspi_accessible_get_process_id(app.get(), err.out());
    if (err || pid == 0) continue;
    if (auto st = visit(app.get(), static_cast<int64_t>(pid)); !st) return st;
  }
  return {};
}

}  // namespace

Result<std::vector<int64_t>> applications(const Context& ctx) {
  std::vector<int64_t> out;
  auto st = eachApplication(ctx, [&](AtspiAccessible*, int64_t pid) -> Status {
    out.push_back(pid);
    return {};
  });
  if (!st) return fail(st.error());
  return out;
}

Result<std::vector<Element>> windows(const Context& ctx, int64_t pid) {
  std::vector<Element> out;
  auto st = eachApplication(ctx, [&](AtspiAccessible* app, int64_t p) -> Status {
    if (p != pid) return {};
    const int n = childCount(app);
    for (int j = 0; j < n; ++j) {
      if (auto e = ctx.err()) return fail(*e);
      Element w = childAt(app, j);
      if (!w) continue;
      auto states = statesOf(w.get());
      if (has(states.get(), ATSPI_STATE_SHOWING) &&
          has(states.get(), ATSPI_STATE_VISIBLE)) {
        out.push_back(std::move(w));
      }
    }
    return {};
  });
  if (!st) return fail(st.error());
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

namespace {

// Whether the toolkit named is one seen to answer GetAll for the
// Accessible interface (ATK's bridge: GTK 3, Firefox, Chromium; GTK 4).
bool answersAll(std::string_view toolkit) {
  const std::string t = toLower(toolkit);
  return t == "gtk" || t == "gecko" || t == "chromium";
}

}  // namespace

AppFacts appFactsOf(AtspiAccessible* e) {
  // A whole application's tree can be large: past this bound the walk asks
  // element by element instead, as it does without a cache.
  constexpr int kCacheLimitMs = 500;
  Batch batch(kCacheLimitMs);
  batch.askAt(e, "/org/a11y/atspi/cache", "org.a11y.atspi.Cache", "GetItems");
  // The application's own object answers for its toolkit.
  batch.askAt(e, "/org/a11y/atspi/accessible/root", DBUS_INTERFACE_PROPERTIES, "Get",
              [](DBusMessage* m) {
                const char* iface = "org.a11y.atspi.Application";
                const char* name = "ToolkitName";
                dbus_message_append_args(m, DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING, &name,
                                         DBUS_TYPE_INVALID);
              });
  batch.wait();
  return {TreeCache::read(batch.answer(0)), answersAll(stringOf(batch.answer(1)))};
}

const Item* itemOf(const TreeCache& cache, AtspiAccessible* e) {
  return cache.find(ATSPI_OBJECT(e)->path);
}

Known knowOf(AtspiAccessible* e) {
  Batch batch;
  batch.ask(e, kAccessible, "GetState");
  batch.property(e, kAccessible, "ChildCount");
  batch.wait();
  const auto n = basicOf<dbus_int32_t>(batch.answer(1), DBUS_TYPE_INT32);
  return {e, stateBits(batch.answer(0)), n ? *n : -1};
}

namespace {

// The rectangle of a GetExtents answer: none when the element gave no
// answer (it is no component) or a negative size without AT-SPI's "no
// extents" (GTK 3's notebook page whose tab is not shown: its page is),
// none inside for "no extents".
std::optional<std::optional<Rect>> extentsAnswer(const Batch& batch, size_t i) {
  DBusMessage* m = batch.answer(i);
  if (m == nullptr) return std::nullopt;
  const auto raw = rawRectOf(m);
  if (raw && raw->x != INT_MIN && raw->y != INT_MIN && (raw->w < 0 || raw->h < 0)) {
    return std::nullopt;
  }
  return rectOf(m);
}

// Whether an enumerated child is on the screen. Toolkits that say
// SHOWING are believed; among siblings none of which says it (GTK 4 keeps
// it for windows), VISIBLE with an area counts: a hidden stack page's
// widgets stay VISIBLE but have no area.
bool onScreen(uint64_t states, const std::optional<std::optional<Rect>>& extents,
              bool siblingsSayShowing) {
  if (!extents) {
    // No component: a container only, walked through when visible.
    return hasBit(states, ATSPI_STATE_SHOWING) || hasBit(states, ATSPI_STATE_VISIBLE);
  }
  if (!*extents) return false;
  if (hasBit(states, ATSPI_STATE_SHOWING)) return true;
  const Rect& r = **extents;
  return !siblingsSayShowing && hasBit(states, ATSPI_STATE_VISIBLE) && r.w > 0 && r.h > 0;
}

// What tells whether children are on the screen, asked in a batch: three
// questions per child (states, rectangle and, with `count`, its child
// count), the first and last left out for a child whose cache item says
// them.
constexpr size_t kShowingAsked = 3;

void askShowing(Batch& batch, const std::vector<Element>& kids,
                const std::vector<const Item*>& items, bool count) {
  for (const Element& c : kids) {
    if (items.empty()) {
      batch.ask(c.get(), kAccessible, "GetState");
    } else {
      batch.none();
    }
    batch.ask(c.get(), "org.a11y.atspi.Component", "GetExtents", [](DBusMessage* m) {
      const dbus_uint32_t screen = ATSPI_COORD_TYPE_SCREEN;
      dbus_message_append_args(m, DBUS_TYPE_UINT32, &screen, DBUS_TYPE_INVALID);
    });
    if (items.empty() && count) {
      batch.property(c.get(), kAccessible, "ChildCount");
    } else {
      batch.none();
    }
  }
}

// What a GetAll answer of the Accessible interface says that a row needs.
struct Props {
  std::optional<dbus_int32_t> count;
  std::optional<std::string> name, desc;
};

Props propsOf(DBusMessage* m) {
  Props out;
  DBusMessageIter it, arr;
  if (m == nullptr || !dbus_message_iter_init(m, &it) ||
      dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY) {
    return out;
  }
  dbus_message_iter_recurse(&it, &arr);
  for (; dbus_message_iter_get_arg_type(&arr) == DBUS_TYPE_DICT_ENTRY;
       dbus_message_iter_next(&arr)) {
    DBusMessageIter entry, v;
    dbus_message_iter_recurse(&arr, &entry);
    if (dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING) continue;
    const char* key = nullptr;
    dbus_message_iter_get_basic(&entry, &key);
    dbus_message_iter_next(&entry);
    if (dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_VARIANT) continue;
    dbus_message_iter_recurse(&entry, &v);
    const std::string_view k(key);
    const int type = dbus_message_iter_get_arg_type(&v);
    if (k == "ChildCount" && type == DBUS_TYPE_INT32) {
      dbus_int32_t n = 0;
      dbus_message_iter_get_basic(&v, &n);
      out.count = n;
    } else if ((k == "Name" || k == "Description") && type == DBUS_TYPE_STRING) {
      const char* t = nullptr;
      dbus_message_iter_get_basic(&v, &t);
      (k == "Name" ? out.name : out.desc) = t != nullptr ? t : "";
    }
  }
  return out;
}

// Visits the children [first, end) that are on the screen, from the
// answers of askShowing asked at `base`; false once `visit` wants no more.
// `sawShowing` carries over the parts of one parent's children: it holds
// whether a child up to `end` says SHOWING.
bool visitAnswered(const Batch& batch, size_t base, std::vector<Element>& kids,
                   const std::vector<const Item*>& items, size_t first, size_t end,
                   const std::function<bool(Child&)>& visit, bool& sawShowing) {
  auto statesOf = [&](size_t i) {
    return items.empty() ? stateBits(batch.answer(base + kShowingAsked * i)) : items[i]->states;
  };
  for (size_t i = first; i < end; ++i) {
    sawShowing = sawShowing || hasBit(statesOf(i), ATSPI_STATE_SHOWING);
  }
  for (size_t i = first; i < end; ++i) {
    const size_t q = base + kShowingAsked * i;
    const uint64_t states = statesOf(i);
    const auto extents = extentsAnswer(batch, q + 1);
    if (!onScreen(states, extents, sawShowing)) continue;
    const Item* item = items.empty() ? nullptr : items[i];
    const auto count = item != nullptr
                           ? std::optional<dbus_int32_t>(item->children)
                           : basicOf<dbus_int32_t>(batch.answer(q + 2), DBUS_TYPE_INT32);
    Child child{std::move(kids[i]), states, count ? *count : -1,
                extents ? *extents : std::nullopt, item};
    if (!visit(child)) return false;
  }
  return true;
}

// Asks for the states, rectangles and child counts of the elements at once
// and visits those on the screen; false once `visit` wants no more.
bool visitShowing(std::vector<Element>& kids, const std::function<bool(Child&)>& visit,
                  bool& sawShowing) {
  Batch batch;
  askShowing(batch, kids, {}, true);
  batch.wait();
  return visitAnswered(batch, 0, kids, {}, 0, kids.size(), visit, sawShowing);
}

// The children of the parent as the cache lists them, made elements;
// nothing when the cache does not hold them all or one cannot be made.
std::optional<std::vector<Element>> cachedChildren(const Known& parent, const TreeCache& cache,
                                                   std::vector<const Item*>& items) {
  if (parent.item == nullptr) return std::nullopt;
  auto kids = cache.childrenOf(parent.item->path);
  const AtspiObject* o = ATSPI_OBJECT(parent.element);
  if (!kids || o->app == nullptr || o->app->bus_name == nullptr) return std::nullopt;
  std::vector<Element> out;
  for (const Item* k : *kids) {
    Element e{fromPath()(o->app->bus_name, k->path.c_str())};
    if (!e) return std::nullopt;
    out.push_back(std::move(e));
  }
  items = std::move(*kids);
  return out;
}

}  // namespace

namespace {

// The children of an element are fetched and judged (whether any says
// SHOWING) in parts of this many.
constexpr int kPart = 32;

// The children of one parent of a level, and how they are judged.
struct Plan {
  std::vector<Element> kids;
  std::vector<const Item*> items;  // their cache items, or none
  std::vector<int> parts;          // the part of each child
  size_t asked = 0;                // where its questions start in a batch
  int fetching = 0;                // children asked for one at a time
};

// Plans the children of one parent: a table's showing cells (one part),
// the cache's list, or children to ask for (`fetching`). Fails only when
// the context ends.
Status plan(const Context& ctx, const Known& parent, const TreeCache* cache, Plan& out) {
  if (auto e = ctx.err()) return fail(*e);
  const int n = parent.children >= 0 ? parent.children : childCount(parent.element);
  if (n <= 0) return {};
  if (hasBit(parent.states, ATSPI_STATE_MANAGES_DESCENDANTS)) {
    if (auto kids = showingChildren(parent.element, n)) {
      out.kids = std::move(*kids);
      out.parts.assign(out.kids.size(), 0);
      return {};
    }
  }
  if (cache != nullptr) {
    if (auto kids = cachedChildren(parent, *cache, out.items)) {
      out.kids = std::move(*kids);
      for (size_t i = 0; i < out.kids.size(); ++i) out.parts.push_back(static_cast<int>(i) / kPart);
      return {};
    }
  }
  out.fetching = n;
  return {};
}

}  // namespace

Result<std::vector<std::vector<Child>>> eachChildOfAll(const Context& ctx,
                                                       const std::vector<Known>& parents,
                                                       const AppFacts& app) {
  const TreeCache* cache = app.cache ? &*app.cache : nullptr;
  // The counts an application did not give with the other properties
  // (it has no GetAll), asked for together.
  std::vector<Known> known = parents;
  Batch counts;
  for (const Known& k : known) {
    if (k.children < 0) {
      counts.property(k.element, kAccessible, "ChildCount");
    } else {
      counts.none();
    }
  }
  counts.wait();
  for (size_t p = 0; p < known.size(); ++p) {
    if (auto n = basicOf<dbus_int32_t>(counts.answer(p), DBUS_TYPE_INT32)) known[p].children = *n;
  }
  std::vector<Plan> plans(parents.size());
  Batch fetch;
  for (size_t p = 0; p < parents.size(); ++p) {
    if (auto st = plan(ctx, known[p], cache, plans[p]); !st) return fail(st.error());
    plans[p].asked = fetch.size();
    for (int i = 0; i < plans[p].fetching; ++i) askChild(fetch, known[p].element, i);
  }
  fetch.wait();
  Batch batch;
  for (Plan& pl : plans) {
    for (int i = 0; i < pl.fetching; ++i) {
      // A child the parent no longer has is left out of its part.
      if (Element c = childFrom(fetch, pl.asked + static_cast<size_t>(i))) {
        pl.kids.push_back(std::move(c));
        pl.parts.push_back(i / kPart);
      }
    }
    pl.asked = batch.size();
    // Their counts come with their facts, and only of those with rows.
    askShowing(batch, pl.kids, pl.items, false);
  }
  if (auto e = ctx.err()) return fail(*e);
  batch.wait();
  std::vector<std::vector<Child>> out(parents.size());
  for (size_t p = 0; p < plans.size(); ++p) {
    Plan& pl = plans[p];
    bool sawShowing = false;
    for (size_t first = 0; first < pl.kids.size();) {
      size_t end = first;
      while (end < pl.kids.size() && pl.parts[end] == pl.parts[first]) ++end;
      visitAnswered(batch, pl.asked, pl.kids, pl.items, first, end, [&](Child& c) {
        out[p].push_back(std::move(c));
        return true;
      }, sawShowing);
      first = end;
    }
  }
  return out;
}

Status eachChild(const Context& ctx, const Known& parent, Fetch how,
                 const std::function<bool(Child&)>& visit) {
  const int n = parent.children >= 0 ? parent.children : childCount(parent.element);
  if (n <= 0) return {};
  if (hasBit(parent.states, ATSPI_STATE_MANAGES_DESCENDANTS)) {
    if (auto kids = showingChildren(parent.element, n)) {
      if (auto e = ctx.err()) return fail(*e);
      bool sawShowing = false;
      visitShowing(*kids, visit, sawShowing);
      return {};
    }
  }
  // Fetched a part at a time, so that a caller who wants a few of many
  // children does not wait for all of them.
  bool sawShowing = false;
  for (int first = 0; first < n; first += kPart) {
    const int end = std::min(n, first + kPart);
    std::vector<Element> kids;
    if (auto e = ctx.err()) return fail(*e);
    if (how == Fetch::kTogether) {
      kids = childrenTogether(parent.element, first, end);
    } else {
      for (int i = first; i < end; ++i) {
        if (auto e = ctx.err()) return fail(*e);
        if (Element c = childAt(parent.element, i)) kids.push_back(std::move(c));
      }
    }
    if (!visitShowing(kids, visit, sawShowing)) break;
  }
  return {};
}

namespace {

bool hasValueIface(AtspiAccessible* e) {
  return Ref<AtspiValue>{atspi_accessible_get_value_iface(e)} != nullptr;
}

// Asks for the first `end` characters of an element's text.
void askText(Batch& batch, AtspiAccessible* e, dbus_int32_t end) {
  batch.ask(e, "org.a11y.atspi.Text", "GetText", [end](DBusMessage* m) {
    const dbus_int32_t start = 0;
    dbus_message_append_args(m, DBUS_TYPE_INT32, &start, DBUS_TYPE_INT32, &end,
                             DBUS_TYPE_INVALID);
  });
}

}  // namespace

namespace {

// A row keeps 90 code units of a text: 100 characters are enough.
constexpr dbus_int32_t kTextChars = 100;

// The questions factsOf asks of each element, in this order (a question
// not asked keeps its place).
enum Asked : size_t { kRole, kName, kDesc, kValue, kCharCount, kCount, kFactsAsked };

void askFacts(Batch& batch, const Known& k, bool answersAll) {
  const bool cached = k.item != nullptr;
  if (cached) {
    batch.none();
  } else {
    batch.ask(k.element, kAccessible, "GetRole");
  }
  if (cached) {
    batch.none();
    batch.none();
  } else if (answersAll) {
    // The name, description and child count in one answer.
    batch.ask(k.element, DBUS_INTERFACE_PROPERTIES, "GetAll", [](DBusMessage* m) {
      const char* iface = kAccessible;
      dbus_message_append_args(m, DBUS_TYPE_STRING, &iface, DBUS_TYPE_INVALID);
    });
    batch.none();
  } else {
    batch.property(k.element, kAccessible, "Name");
    batch.property(k.element, kAccessible, "Description");
  }
  // The value: a Value's number, else an editable text's first
  // characters and its length; no question otherwise.
  if (cached ? k.item->value : hasValueIface(k.element)) {
    batch.property(k.element, "org.a11y.atspi.Value", "CurrentValue");
    batch.none();
  } else if (hasBit(k.states, ATSPI_STATE_EDITABLE)) {
    askText(batch, k.element, kTextChars);
    batch.property(k.element, "org.a11y.atspi.Text", "CharacterCount");
  } else {
    batch.none();
    batch.none();
  }
  if (cached || k.children >= 0 || answersAll) {
    batch.none();
  } else {
    batch.property(k.element, kAccessible, "ChildCount");
  }
}

// Firefox answers a text range that ends past the text with nothing: the
// texts shorter than asked for are asked for again, up to their length,
// all together. Which were is marked in `asked`.
void askShorterTexts(const Batch& batch, const std::vector<Known>& elements, Batch& again,
                     std::vector<bool>& asked) {
  for (size_t i = 0; i < elements.size(); ++i) {
    const size_t q = kFactsAsked * i;
    if (!hasBit(elements[i].states, ATSPI_STATE_EDITABLE) ||
        batch.answer(q + kCharCount) == nullptr) {
      continue;
    }
    const auto count = basicOf<dbus_int32_t>(batch.answer(q + kCharCount), DBUS_TYPE_INT32);
    if (count && *count > 0 && *count < kTextChars &&
        stringOf(batch.answer(q + kValue)).empty()) {
      askText(again, elements[i].element, *count);
      asked[i] = true;
    }
  }
  if (std::ranges::find(asked, true) != asked.end()) again.wait();
}

}  // namespace

std::vector<Facts> factsOf(const std::vector<Known>& elements, bool answersAll) {
  Batch batch;
  for (const Known& k : elements) askFacts(batch, k, answersAll);
  batch.wait();
  Batch again;
  std::vector<bool> asked(elements.size(), false);
  askShorterTexts(batch, elements, again, asked);
  size_t reasked = 0;
  std::vector<Facts> out;
  for (size_t i = 0; i < elements.size(); ++i) {
    const size_t q = kFactsAsked * i;
    const Known& k = elements[i];
    Facts f;
    auto role = basicOf<dbus_uint32_t>(batch.answer(q + kRole), DBUS_TYPE_UINT32);
    Props props;
    if (k.item != nullptr) {
      role = k.item->role;
      props = {k.item->children, k.item->name, k.item->desc};
    } else if (answersAll) {
      props = propsOf(batch.answer(q + kName));
    } else {
      props = {basicOf<dbus_int32_t>(batch.answer(q + kCount), DBUS_TYPE_INT32),
               stringOf(batch.answer(q + kName)), stringOf(batch.answer(q + kDesc))};
    }
    const bool known = role && *role < static_cast<dbus_uint32_t>(ATSPI_ROLE_LAST_DEFINED);
    f.role = roleWord(known ? static_cast<AtspiRole>(*role) : ATSPI_ROLE_INVALID);
    f.name = props.name.value_or("");
    f.desc = props.desc.value_or("");
    f.children = k.children >= 0 ? k.children : props.count.value_or(-1);
    DBusMessage* value = batch.answer(q + kValue);
    if (auto d = basicOf<double>(value, DBUS_TYPE_DOUBLE)) {
      f.value = numberText(*d);
    } else if (hasBit(k.states, ATSPI_STATE_EDITABLE)) {
      f.value = asked[i] ? stringOf(again.answer(reasked++)) : stringOf(value);
    } else if (known && *role == ATSPI_ROLE_COMBO_BOX) {
      // A choice shows the option chosen.
      f.value = chosenOption(k.element);
    }
    f.enabled = hasBit(k.states, ATSPI_STATE_ENABLED) || hasBit(k.states, ATSPI_STATE_SENSITIVE);
    f.states = rowStates(known ? static_cast<AtspiRole>(*role) : ATSPI_ROLE_INVALID, k.states);
    out.push_back(std::move(f));
  }
  return out;
}

NodeStates rowStates(AtspiRole role, uint64_t states) {
  auto on = [&](AtspiStateType s) { return hasBit(states, s); };
  NodeStates out;
  switch (role) {
    case ATSPI_ROLE_CHECK_BOX:
    case ATSPI_ROLE_RADIO_BUTTON:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
    case ATSPI_ROLE_TOGGLE_BUTTON:
      out.checked = on(ATSPI_STATE_CHECKED) || on(ATSPI_STATE_PRESSED);
      break;
    default:
      if (on(ATSPI_STATE_CHECKABLE)) out.checked = on(ATSPI_STATE_CHECKED);
  }
  // A mixed toggle (GTK's inconsistent, a tri-state box's third state) is
  // neither on nor off, whatever else it says.
  if (out.checked && on(ATSPI_STATE_INDETERMINATE)) {
    out.checked.reset();
    out.mixed = true;
  }
  out.selected = on(ATSPI_STATE_SELECTED);
  if (on(ATSPI_STATE_EXPANDABLE)) out.expanded = on(ATSPI_STATE_EXPANDED);
  out.focused = on(ATSPI_STATE_FOCUSED);
  // A web document says BUSY while its page loads.
  if (role == ATSPI_ROLE_DOCUMENT_WEB || role == ATSPI_ROLE_DOCUMENT_FRAME) {
    out.busy = on(ATSPI_STATE_BUSY);
  }
  return out;
}

Facts factsOf(AtspiAccessible* e) { return factsOf({knowOf(e)})[0]; }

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

std::string readUntil(const Context& ctx, const std::string& want,
                      const std::function<std::string()>& read,
                      std::chrono::milliseconds limit) {
  constexpr std::chrono::milliseconds kStep{20};
  const auto end = Clock::now() + limit;
  std::string got = read();
  while (got != want && Clock::now() < end) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (!ctx.sleep(kStep)) break;
    got = read();
  }
  return got;
}

bool hasBit(uint64_t bits, AtspiStateType s) {
  const auto bit = static_cast<unsigned>(s);
  return bit < 64 && (bits & (uint64_t{1} << bit)) != 0;
}

bool grabFocus(AtspiAccessible* e) {
  Ref<AtspiComponent> c(atspi_accessible_get_component_iface(e));
  if (!c) return false;
  GErr err;
  const gboolean ok = atspi_component_grab_focus(c.get(), err.out());
  return !err && ok;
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
  const auto asked = Clock::now();
  const gboolean ok = atspi_editable_text_set_text_contents(t.get(), text.c_str(), &err);
  return changed("设置文本", ok, err, asked);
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
  const auto asked = Clock::now();
  const gboolean ok = atspi_value_set_current_value(v.get(), value, &err);
  return changed("设置数值", ok, err, asked);
}

Result<bool> doAction(AtspiAccessible* e, std::initializer_list<std::string_view> names,
                      bool orFirst) {
  Ref<AtspiAction> a(atspi_accessible_get_action_iface(e));
  if (!a) return false;
  const int i = actionIndex(a.get(), names, orFirst);
  if (i < 0) return false;
  GError* err = nullptr;
  const auto asked = Clock::now();
  const gboolean ok = atspi_action_do_action(a.get(), i, &err);
  if (auto st = changed("按下元素", ok, err, asked); !st) return fail(st.error());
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
  const auto asked = Clock::now();
  const gboolean ok = atspi_selection_select_child(sel.get(), index, &gerr);
  if (auto st = changed("选中元素", ok, gerr, asked); !st) return fail(st.error());
  return true;
}

::Window windowIdOf(const std::vector<x11::TopLevel>& tops, int64_t pid,
                    std::string_view title, const Rect& r) {
  // Two passes: the windows with the title, else any of the process (an
  // accessible window may have no name where X has a title).
  for (const bool byTitle : {true, false}) {
    ::Window best = 0;
    int64_t bestGap = 0;
    for (const x11::TopLevel& t : tops) {
      if (t.pid != pid || (byTitle && t.title != title)) continue;
      const int64_t g = gap(t.x, r.x) + gap(t.y, r.y) + gap(t.w, r.w) + gap(t.h, r.h);
      if (best == 0 || g < bestGap) {
        best = t.id;
        bestGap = g;
      }
    }
    if (best != 0) return best;
  }
  return 0;
}

}  // namespace oxel::computer::atspi
