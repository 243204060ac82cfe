// Thin tools over one input operation each: keys, drag, scroll, bringing
// an application to the front, and the clipboard.
#include "computer/args.h"
#include "computer/targeting.h"
#include "computer/tools_internal.h"
#include "base/format.h"

namespace oxel::computer::tools {

namespace {

using json::Value;

struct KeyArgs {
  std::string Key;
  void read(ArgReader& r) { r.text("key", Key); }
};

struct DragArgs {
  int64_t Fx = 0, Fy = 0, Tx = 0, Ty = 0;
  void read(ArgReader& r) {
    r.integer("from_x", Fx).integer("from_y", Fy).integer("to_x", Tx).integer(
        "to_y", Ty);
  }
};

struct ScrollArgs {
  targetReq T;
  std::string Direction;
  int64_t Amount = 0;
  void read(ArgReader& r) {
    T.read(r);
    r.text("direction", Direction).integer("amount", Amount);
  }
};

struct NameArgs {
  std::string Name;
  void read(ArgReader& r) { r.text("name", Name); }
};

struct ClipboardArgs {
  std::string Action;
  std::string Text;
  void read(ArgReader& r) { r.text("action", Action).text("text", Text); }
};

// Where to scroll and how the answer names the place.
struct ScrollPlace {
  Point pt;
  bool hasPos = false;
  std::string name;
};

Result<ScrollPlace> scrollPlace(const Context& ctx, const Bound& b,
                                const targetReq& t) {
  auto target = resolveElement(*b.store, t);
  if (!target) return fail(target.error());
  if (target->node) {
    const Node& n = *target->node;
    auto r = b.p->ElementAction(ctx, target->state->PID, n.Path, n.Role, n.Name,
                                "locate", "");
    if (!r) return fail(r.error());
    if (!r->HasPos) return fail(cat("无法定位元素 [", *t.Index, "] 的坐标"));
    return ScrollPlace{{r->X, r->Y}, true,
                       cat("元素 [", *t.Index, "] 中心 (", r->X, ",", r->Y, ")")};
  }
  if (t.X || t.Y) {
    const Point pt{t.X.value_or(0), t.Y.value_or(0)};
    return ScrollPlace{pt, true, cat("(", pt.x, ",", pt.y, ")")};
  }
  return ScrollPlace{{}, false, "当前位置"};
}

mcp::ToolResult runScroll(const Context& ctx, const Bound& b,
                          std::string_view raw) {
  auto args = decodeArgs<ScrollArgs>(raw);
  if (!args) return failed(args.error());
  ScrollArgs& a = *args;
  if (a.Direction.empty()) a.Direction = "down";
  if (a.Amount == 0) a.Amount = 3;
  auto place = scrollPlace(ctx, b, a.T);
  if (!place) return failed(place.error());
  if (auto st = b.p->Scroll(ctx, place->pt.x, place->pt.y, place->hasPos,
                            a.Direction, a.Amount);
      !st) {
    return failed(st.error());
  }
  return ctext(cat("已在 ", place->name, " 向 ", a.Direction, " 滚动 ", a.Amount,
                   " 行"));
}

mcp::ToolResult runClipboard(const Context& ctx, platform& p,
                             std::string_view raw) {
  auto args = decodeArgs<ClipboardArgs>(raw);
  if (!args) return failed(args.error());
  if (args->Action == "get") {
    auto text = p.ClipboardGet(ctx);
    if (!text) return failed(text.error());
    return ctext(text->empty() ? std::string("(剪贴板为空)") : std::move(*text));
  }
  if (args->Action == "set") {
    if (auto st = p.ClipboardSet(ctx, args->Text); !st) return failed(st.error());
    return ctext("已写入剪贴板");
  }
  return failed(Error(cat("未知 action ", quote(args->Action))));
}

}  // namespace

mcp::Tool key(const Bound& b) {
  platform* p = b.p;
  return {
      .name = "computer_key",
      .description = "向当前焦点窗口发送按键/组合键：enter、esc、tab、pageup、f1 等，或 ctrl+c、cmd+shift+t（Win 平台不支持 Win 键）。注意：经合成键击切换输入法（如 ctrl+space）异步且按应用记忆、不保证生效，需要文本输入请用 computer_type（检测到拼音等 IME 输入源时自动改走剪贴板粘贴，不受输入法影响）。",
      .schema = cobj(Value::map({{"key", cstr("按键或组合，如 ctrl+c、alt+f4、enter")}}),
                     "key"),
      .readOnly = false,
      .handler = [p](const Context& ctx, std::string_view raw) -> mcp::ToolResult {
        auto args = decodeArgs<KeyArgs>(raw);
        if (!args) return failed(args.error());
        if (auto st = p->Key(ctx, args->Key); !st) return failed(st.error());
        return ctext(cat("已按键 ", args->Key));
      }};
}

mcp::Tool drag(const Bound& b) {
  platform* p = b.p;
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
        if (auto st = p->Drag(ctx, a.Fx, a.Fy, a.Tx, a.Ty); !st) {
          return failed(st.error());
        }
        return ctext(cat("已拖拽 (", a.Fx, ",", a.Fy, ") → (", a.Tx, ",", a.Ty,
                         ")"));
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
  platform* p = b.p;
  return {
      .name = "computer_activate_app",
      .description = "启动/聚焦应用（未运行则拉起，已运行则置前）。操作某应用前如发现它不在前台且元素点击无效，先激活它。name 接受应用名或 bundle id（如 com.apple.Safari，跨语言最稳——本地化名\"访达\"也能命中，见 computer_list_apps）。",
      .schema = cobj(Value::map({{"name", cstr("应用名或 bundle id，如 Safari、访达、com.apple.Safari")}}),
                     "name"),
      .readOnly = false,
      .handler = [p](const Context& ctx, std::string_view raw) -> mcp::ToolResult {
        auto args = decodeArgs<NameArgs>(raw);
        if (!args) return failed(args.error());
        // Passed on as given: a pid or bundle id reaches the back end as is.
        if (auto st = p->ActivateApp(ctx, args->Name); !st) {
          return failed(st.error());
        }
        return ctext(cat("已启动/聚焦 ", args->Name));
      }};
}

mcp::Tool clipboard(const Bound& b) {
  platform* p = b.p;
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
