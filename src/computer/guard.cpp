#include "computer/guard.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/sysio.h"
#include "computer/appresolve.h"
#include "computer/args.h"
#include "computer/targeting.h"

namespace oxel::computer {
namespace {

// What the guard reads of any tool's arguments; each tool has some.
struct Aims {
  std::string app, name, action;
  TargetRequest target;
  std::optional<int64_t> windowId, fromX, fromY, toX, toY;
  void read(ArgReader& r) {
    r.text("app", app).text("name", name).text("action", action);
    target.read(r);
    r.optInteger("window_id", windowId)
        .optInteger("from_x", fromX)
        .optInteger("from_y", fromY)
        .optInteger("to_x", toX)
        .optInteger("to_y", toY);
  }
};

// Where a call aims.
enum class Place { kNone, kApp, kElement, kWindow, kPoints, kFocus, kPointer };

struct Aim {
  Place place = Place::kNone;
  std::string app;            // kApp: as the agent named it
  std::vector<Point> points;  // kPoints
};

bool isActing(const mcp::Tool& tool, const Aims& a) {
  if (tool.name == "computer_clipboard") return a.action == "set";
  return !tool.readOnly;
}

Aim aimOf(const mcp::Tool& tool, const Aims& a) {
  const std::string& t = tool.name;
  if (t == "computer_get_app_state") return {Place::kApp, a.app, {}};
  if (t == "computer_activate_app") return {Place::kApp, a.name, {}};
  if (t == "computer_screenshot" && a.windowId) return {Place::kWindow, "", {}};
  if (t == "computer_drag") {
    return {Place::kPoints, "",
            {{a.fromX.value_or(0), a.fromY.value_or(0)}, {a.toX.value_or(0), a.toY.value_or(0)}}};
  }
  if (t == "computer_click" || t == "computer_type" || t == "computer_set_value" ||
      t == "computer_scroll") {
    const TargetRequest& r = a.target;
    if (r.x && r.y) return {Place::kPoints, "", {{*r.x, *r.y}}};
    if (!r.stateId.empty() && r.index) return {Place::kElement, "", {}};
    if (t == "computer_type") return {Place::kFocus, "", {}};
    if (t == "computer_scroll") return {Place::kPointer, "", {}};
    return {};  // the tool refuses a call that names no place
  }
  if (t == "computer_key") return {Place::kFocus, "", {}};
  return {};
}

// The refusal of an action that needs the user's yes where the client
// cannot ask for it.
Error confirmationMissing(const Policy& policy, std::string_view tool, const AppInfo* app) {
  const std::string what = app != nullptr ? cat("对应用 ", quote(app->name), " 的操作") : "此操作";
  const std::string lift = policy.confirmAll ? "去掉 --confirm-all" : "从 --confirm-apps 中去掉该应用";
  return policyRefusal(cat("需要用户确认：", what, "（", tool, "）须先经用户同意，而当前客户端无法向用户确认"
                     "（需支持 2026-07-28 的输入请求并声明 elicitation），未执行；如需放行，请", lift,
                     "后重启服务"));
}

// A key only this process knows, for the states of its confirmations; none
// when the system gives no random bytes (then no confirmation is asked).
std::optional<Confirmer> confirmerWithRandomKey() {
  auto key = sysio::randomBytes(32);
  if (!key) return std::nullopt;
  return Confirmer(std::move(*key));
}

std::optional<AppInfo> snapshotApp(const StateStore& store, const std::string& id) {
  const StatePtr s = store.get(id);
  if (!s) return std::nullopt;
  return AppInfo{.pid = s->pid, .name = s->app, .bundleId = s->bundleId};
}

bool inside(const WindowInfo& w, Point pt) {
  return pt.x >= w.x && pt.y >= w.y && pt.x < w.x + w.w && pt.y < w.y + w.h;
}

// What the guard needs of the desktop to tie an aim to an application.
class Owners {
 public:
  Owners(const Context& ctx, Platform& p, const Policy& policy)
      : ctx_(ctx), p_(p), policy_(policy) {}

  // The frontmost application, or none.
  Result<std::optional<AppInfo>> front() {
    auto all = apps();
    if (!all) return fail(all.error());
    for (const AppInfo& a : *all) {
      if (a.frontmost) return std::optional<AppInfo>(a);
    }
    return std::optional<AppInfo>();
  }

  // Whether the application's windows hold every point.
  Result<bool> holds(const AppInfo& app, const std::vector<Point>& points) {
    auto wins = p_.appWindows(ctx_, app.pid);
    if (!wins) return fail(wins.error());
    for (Point pt : points) {
      bool in = false;
      for (const WindowInfo& w : *wins) in = in || (w.pid == app.pid && inside(w, pt));
      if (!in) return false;
    }
    return true;
  }

  // The first running application some rule names whose windows pass `test`.
  template <class Test>
  Result<std::optional<AppInfo>> namedWhere(Test test) {
    auto all = apps();
    if (!all) return fail(all.error());
    for (const AppInfo& a : *all) {
      if (!named(a)) continue;
      auto wins = p_.appWindows(ctx_, a.pid);
      if (!wins) return fail(wins.error());
      for (const WindowInfo& w : *wins) {
        if (w.pid == a.pid && test(w)) return std::optional<AppInfo>(a);
      }
    }
    return std::optional<AppInfo>();
  }

 private:
  Result<std::vector<AppInfo>> apps() {
    if (!apps_) apps_ = p_.apps(ctx_);
    return *apps_;
  }

  bool named(const AppInfo& a) const {
    for (const auto* list : {&policy_.allowApps, &policy_.denyApps, &policy_.confirmApps}) {
      for (const std::string& rule : *list) {
        if (namesApp(rule, a)) return true;
      }
    }
    return false;
  }

  const Context& ctx_;
  Platform& p_;
  const Policy& policy_;
  std::optional<Result<std::vector<AppInfo>>> apps_;
};

const char kAimHint[] = "请先 computer_get_app_state 再以 state_id+index 指定元素，或先激活目标应用";

// The application of a point set: the frontmost one when its windows hold
// them all (nothing lies above it there). Elsewhere the window on top is
// not known: with an allow list that is a refusal; otherwise an application
// some rule names whose window holds a point answers for it.
Result<std::optional<AppInfo>> pointsOwner(Owners& o, const Policy& policy,
                                           const std::vector<Point>& points) {
  auto front = o.front();
  if (!front) return fail(front.error());
  if (*front) {
    auto holds = o.holds(**front, points);
    if (!holds) return fail(holds.error());
    if (*holds) return front;
  }
  if (!policy.allowApps.empty()) {
    return fail(policyRefusal(cat("坐标不在前台应用的窗口内，无法判定所属应用（--allow-apps）；", kAimHint)));
  }
  return o.namedWhere([&](const WindowInfo& w) {
    for (Point pt : points) {
      if (inside(w, pt)) return true;
    }
    return false;
  });
}

Result<std::optional<AppInfo>> windowOwner(Owners& o, const Policy& policy, int64_t id) {
  auto owner = o.namedWhere([&](const WindowInfo& w) { return w.id == id; });
  if (owner && !*owner && !policy.allowApps.empty()) {
    return fail(policyRefusal(cat("窗口 window_id=", id, " 不属于 --allow-apps 中的应用")));
  }
  return owner;
}

// The application the call aims at, or none; a refusal when the aim
// cannot be tied to one.
Result<std::optional<AppInfo>> aimedApp(const Context& ctx, Platform& p, const StateStore& store,
                                        const Policy& policy, const mcp::Tool& tool,
                                        const Aims& a) {
  Owners owners(ctx, p, policy);
  const Aim aim = aimOf(tool, a);
  switch (aim.place) {
    case Place::kNone:
      return std::optional<AppInfo>();
    case Place::kApp: {
      // A name the agent may spell as it likes is judged as the running
      // application it resolves to; one not running, as written.
      auto app = resolveApp(ctx, p, aim.app);
      if (app) return std::optional<AppInfo>(*app);
      if (trimSpace(aim.app).empty()) return fail(policyRefusal(cat("无法判定前台应用；", kAimHint)));
      return std::optional<AppInfo>(AppInfo{.name = std::string(trimSpace(aim.app))});
    }
    case Place::kElement:
      // An expired snapshot names none: the tool refuses it.
      return snapshotApp(store, a.target.stateId);
    case Place::kWindow:
      return windowOwner(owners, policy, *a.windowId);
    case Place::kPoints:
      return pointsOwner(owners, policy, aim.points);
    case Place::kFocus: {
      auto front = owners.front();
      if (front && !*front) return fail(policyRefusal(cat("无法判定键盘焦点所属应用；", kAimHint)));
      return front;
    }
    case Place::kPointer:
      return fail(policyRefusal("未给出滚动位置，无法判定所属应用；请给出 x,y 或 state_id+index"));
  }
  return std::optional<AppInfo>();
}

// The application a call names without asking the desktop: a snapshot's,
// or a name as the agent wrote it. For the audit log when no rule looks
// further.
std::optional<AppInfo> namedApp(const StateStore& store, const mcp::Tool& tool, const Aims& a) {
  const Aim aim = aimOf(tool, a);
  if (aim.place == Place::kApp && !trimSpace(aim.app).empty()) {
    return AppInfo{.name = std::string(trimSpace(aim.app))};
  }
  if (aim.place != Place::kElement) return std::nullopt;
  return snapshotApp(store, a.target.stateId);
}

// A call's result once its line is written: a line that could not be
// written turns an action's success into an error, for it ran unrecorded.
// An observation changed nothing and keeps its answer.
mcp::ToolResult recorded(mcp::ToolResult r, const Status& logged, bool acting) {
  if (logged || !r || !acting) return r;
  return std::unexpected(Error::withCause(
      cat("调用已执行，但未能记入审计日志（", logged.error().message(), "）"), logged.error()));
}

}  // namespace

Guard::Guard(Policy policy, Platform& p, const StateStore& store,
             std::shared_ptr<AuditLog> audit)
    : policy_(std::move(policy)),
      p_(p),
      store_(store),
      audit_(std::move(audit)),
      confirmer_(confirmerWithRandomKey()) {}

bool Guard::offers(const mcp::Tool& tool) const { return !policy_.readOnly || tool.readOnly; }

Result<Guard::Verdict> Guard::admit(const Context& ctx, const mcp::Tool& tool,
                                    std::string_view args) const {
  auto a = decodeArgs<Aims>(args);
  // Arguments the guard cannot read are the tool's to refuse, before it acts.
  if (!a) return Verdict{.acting = !tool.readOnly};
  Verdict v{.acting = isActing(tool, *a)};
  if (v.acting && !policy_.pauseFile.empty()) {
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(policy_.pauseFile, ec))) {
      return fail(Error(cat("已暂停：暂停文件 ", quote(policy_.pauseFile),
                            " 存在，操作类工具一律不执行（观察类工具照常）；删除该文件即恢复"),
                        ErrorKind::kRefused));
    }
  }
  // The rest is judged by the application the call aims at, looked for
  // on the desktop only when a rule needs it.
  const bool needsApp = policy_.judgesApps() || (v.acting && !policy_.confirmApps.empty());
  if (needsApp) {
    auto found = aimedApp(ctx, p_, store_, policy_, tool, *a);
    if (!found) return fail(found.error());
    v.app = std::move(*found);
  } else {
    v.app = namedApp(store_, tool, *a);
  }
  if (needsApp && v.app) {
    if (auto why = policy_.appRefusal(*v.app)) return fail(policyRefusal(*why));
  }
  v.confirm = v.acting && policy_.needsConfirmation(v.app ? &*v.app : nullptr);
  return v;
}

mcp::AskingResult Guard::call(const Context& ctx, const mcp::Tool& tool, std::string_view args,
                              const mcp::Handler& run, const mcp::CallInputs& inputs) const {
  const auto start = Clock::now();
  AuditEntry entry{.peer = ctx.peer(), .tool = tool.name, .args = args};
  bool acting = !tool.readOnly;
  auto finish = [&](mcp::ToolResult r, AuditEntry::Outcome outcome) -> mcp::AskingResult {
    if (audit_) {
      entry.outcome = outcome;
      if (!r) entry.message = r.error().message();
      entry.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
      r = recorded(std::move(r), audit_->record(entry), acting);
    }
    if (!r) return std::unexpected(std::move(r.error()));
    return std::move(*r);
  };
  auto v = admit(ctx, tool, args);
  if (!v) {
    const bool refusal = v.error().is(ErrorKind::kRefused);
    return finish(std::unexpected(v.error()),
                  refusal ? AuditEntry::Outcome::kRefused : AuditEntry::Outcome::kError);
  }
  entry.app = v->app;
  acting = v->acting;
  if (v->confirm) {
    const AppInfo* app = v->app ? &*v->app : nullptr;
    auto decided = confirmer_ ? confirmer_->decide(ctx, tool.name, args, app, inputs,
                                                   confirmationMissing(policy_, tool.name, app))
                              : Result<std::optional<mcp::InputRequired>>(
                                    std::unexpected(confirmationMissing(policy_, tool.name, app)));
    if (!decided) return finish(std::unexpected(decided.error()), AuditEntry::Outcome::kRefused);
    if (*decided) {
      if (audit_) {
        entry.outcome = AuditEntry::Outcome::kAsked;
        entry.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        // Nothing has run: a line that cannot be written only stops what follows.
        (void)audit_->record(entry);
      }
      return std::move(**decided);
    }
  }
  // An action that could not be recorded does not run.
  if (v->acting && audit_) {
    if (auto st = audit_->healthy(); !st) return std::unexpected(st.error());
  }
  mcp::ToolResult r = run(ctx, args);
  const bool ok = r.has_value();
  return finish(std::move(r), ok ? AuditEntry::Outcome::kOk : AuditEntry::Outcome::kError);
}

mcp::Tool guarded(mcp::Tool tool, std::shared_ptr<const Guard> guard) {
  mcp::Handler run = std::move(tool.handler);
  const mcp::Tool described{tool.name, "", std::nullopt, tool.readOnly, nullptr, nullptr};
  tool.asking = [run = std::move(run), guard = std::move(guard), described](
                    const Context& ctx, std::string_view args,
                    const mcp::CallInputs& inputs) -> mcp::AskingResult {
    return guard->call(ctx, described, args, run, inputs);
  };
  return tool;
}

}  // namespace oxel::computer
