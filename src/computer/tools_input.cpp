// Thin tools over one input operation each: keys, drag, scroll, bringing
// an application to the front, and the clipboard.
#include "computer/args.h"
#include "computer/desktop_rules.h"
#include "computer/targeting.h"
#include "computer/tools_internal.h"
#include "base/format.h"

namespace oxel::computer::tools {

namespace {

using json::Value;

struct KeyArgs {
  std::string key;
  void read(ArgReader& r) { r.text("key", key); }
  Status check() const { return checkText(key); }
};

struct DragArgs {
  Point from, to;
  void read(ArgReader& r) {
    r.integer("from_x", from.x).integer("from_y", from.y).integer("to_x", to.x).integer(
        "to_y", to.y);
  }
};

struct ScrollArgs {
  TargetRequest target;
  std::string directionName;
  int64_t amount = 0;
  ScrollDirection direction = ScrollDirection::kDown;
  void read(ArgReader& r) {
    target.read(r);
    r.text("direction", directionName).integer("amount", amount);
  }
  // Everything that does not depend on the desktop, before it is touched.
  Status check() {
    if (amount == 0) amount = 3;
    if (amount < 0) amount = 1;
    auto d = directionNamed(directionName);
    if (!d) return fail(d.error());
    direction = *d;
    return checkNotches(amount);
  }
};

struct NameArgs {
  std::string name;
  void read(ArgReader& r) { r.text("name", name); }
  Status check() const { return checkText(name); }
};

struct ClipboardArgs {
  std::string action;
  std::string text;
  void read(ArgReader& r) { r.text("action", action).text("text", text); }
  Status check() const { return checkText(text); }
};

// Where to scroll and how the answer names the place.
struct ScrollPlace {
  std::optional<Point> at;
  std::string name;
};

Result<ScrollPlace> scrollPlace(const Context& ctx, const Bound& b,
                                const TargetRequest& t) {
  auto target = resolveElement(*b.store, t);
  if (!target) return fail(target.error());
  if (target->node) {
    auto pt = locate(ctx, *b.p, *target);
    if (!pt) return fail(pt.error());
    return ScrollPlace{*pt, cat("元素 [", *t.index, "] 中心 (", pt->x, ",", pt->y, ")")};
  }
  if (t.x || t.y) {
    const Point pt{t.x.value_or(0), t.y.value_or(0)};
    return ScrollPlace{pt, cat("(", pt.x, ",", pt.y, ")")};
  }
  return ScrollPlace{std::nullopt, "当前位置"};
}

mcp::ToolResult runScroll(const Context& ctx, const Bound& b,
                          std::string_view raw) {
  auto args = decodeChecked<ScrollArgs>(raw);
  if (!args) return failed(args.error());
  const ScrollArgs& a = *args;
  auto place = scrollPlace(ctx, b, a.target);
  if (!place) return failed(place.error());
  if (auto st = b.p->scroll(ctx, place->at, a.direction, a.amount); !st) {
    return failed(st.error());
  }
  return ctext(cat("已在 ", place->name, " 向 ", directionName(a.direction), " 滚动 ",
                   a.amount, " 行"));
}

mcp::ToolResult runClipboard(const Context& ctx, Platform& p,
                             std::string_view raw) {
  auto args = decodeChecked<ClipboardArgs>(raw);
  if (!args) return failed(args.error());
  if (args->action == "get") {
    auto text = p.clipboardGet(ctx);
    if (!text) return failed(text.error());
    return ctext(text->empty() ? std::string("(剪贴板为空)") : std::move(*text));
  }
  if (args->action == "set") {
    if (auto st = p.clipboardSet(ctx, args->text); !st) return failed(st.error());
    return ctext("已写入剪贴板");
  }
  return failed(Error(cat("未知 action ", quote(args->action))));
}

}  // namespace

mcp::Tool key(const Bound& b) {
  Platform* p = b.p;
  return {
      .name = "computer_key",
      .description = "向当前焦点窗口发送按键/组合键：enter、esc、tab、pageup、f1 等，或 ctrl+c、cmd+shift+t（Win 平台不支持 Win 键）。注意：经合成键击切换输入法（如 ctrl+space）异步且按应用记忆、不保证生效，需要文本输入请用 computer_type（检测到拼音等 IME 输入源时自动改走剪贴板粘贴，不受输入法影响）。",
      .schema = cobj(Value::map({{"key", cstr("按键或组合，如 ctrl+c、alt+f4、enter")}}),
                     "key"),
      .readOnly = false,
      .handler = [p](const Context& ctx, std::string_view raw) -> mcp::ToolResult {
        auto args = decodeChecked<KeyArgs>(raw);
        if (!args) return failed(args.error());
        if (auto st = p->key(ctx, args->key); !st) return failed(st.error());
        return ctext(cat("已按键 ", args->key));
      }};
}

mcp::Tool drag(const Bound& b) {
  Platform* p = b.p;
  return {
      .name = "computer_drag",
      .description = "按住左键从 (from_x,from_y) 平滑拖拽到 (to_x,to_y) 后松开（全局坐标）。",
      .schema = cobj(Value::map({
                         {"from_x", cnum("起点横坐标")},
                         {"from_y", cnum("起点纵坐标")},
                         {"to_x", cnum("终点横坐标")},
                         {"to_y", cnum("终点纵坐标")},
                     }),
                     "from_x", "from_y", "to_x", "to_y"),
      .readOnly = false,
      .handler = [p](const Context& ctx, std::string_view raw) -> mcp::ToolResult {
        auto args = decodeArgs<DragArgs>(raw);
        if (!args) return failed(args.error());
        const DragArgs& a = *args;
        if (auto st = p->drag(ctx, a.from, a.to); !st) return failed(st.error());
        return ctext(cat("已拖拽 (", a.from.x, ",", a.from.y, ") → (", a.to.x, ",",
                         a.to.y, ")"));
      }};
}

mcp::Tool scroll(const Bound& b) {
  json::Value props = Value::map({
      {"direction", cenum({"up", "down"}, "滚动方向（默认 down）")},
      {"amount", cnum("滚动行数（默认 3）")},
  });
  mergeProps(props, targetingProps());
  return {
      .name = "computer_scroll",
      .description = "滚动滚轮：direction up/down，amount 行数（默认 3）。元素模式（state_id+index）在该元素中心滚动；坐标模式传 x/y；都省略=当前位置。",
      .schema = cobj(std::move(props)),
      .readOnly = false,
      .handler = [b](const Context& ctx, std::string_view raw) {
        return runScroll(ctx, b, raw);
      }};
}

mcp::Tool activateApp(const Bound& b) {
  return {
      .name = "computer_activate_app",
      .description = "启动/聚焦应用（未运行则拉起，已运行则置前）。操作某应用前如发现它不在前台且元素点击无效，先激活它。name 接受应用名或 bundle id（如 com.apple.Safari，跨语言最稳——本地化名\"访达\"也能命中，见 computer_list_apps）。",
      .schema = cobj(Value::map({{"name", cstr("应用名或 bundle id，如 Safari、访达、com.apple.Safari")}}),
                     "name"),
      .readOnly = false,
      .handler = [b](const Context& ctx, std::string_view raw) -> mcp::ToolResult {
        auto args = decodeChecked<NameArgs>(raw);
        if (!args) return failed(args.error());
        // Passed on as given: a pid or bundle id reaches the back end as is.
        if (auto st = activate(ctx, b, args->name); !st) return failed(st.error());
        return ctext(cat("已启动/聚焦 ", args->name));
      }};
}

mcp::Tool clipboard(const Bound& b) {
  Platform* p = b.p;
  return {
      .name = "computer_clipboard",
      .description = "读取（action=get）或写入（action=set，需 text）系统剪贴板。",
      .schema = cobj(Value::map({
                         {"action", cenum({"get", "set"}, "读或写")},
                         {"text", cstr("set 时的写入内容")},
                     }),
                     "action"),
      .readOnly = false,
      .handler = [p](const Context& ctx, std::string_view raw) {
        return runClipboard(ctx, *p, raw);
      }};
}

}  // namespace oxel::computer::tools
