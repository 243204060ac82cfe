// The tools that act on elements: click, type and set_value. Each acts on
// the element itself where it can and falls back to pointer and keys.
#include "computer/appresolve.h"
#include "computer/args.h"
#include "computer/targeting.h"
#include "computer/tools_internal.h"
#include "base/format.h"

namespace oxel::computer::tools {

namespace {

using json::Value;

struct ClickArgs {
  targetReq T;
  std::string Button;
  int64_t Clicks = 0;
  void read(ArgReader& r) {
    T.read(r);
    r.text("button", Button).integer("clicks", Clicks);
  }
};

struct TypeArgs {
  targetReq T;
  std::string Text;
  void read(ArgReader& r) {
    T.read(r);
    r.text("text", Text);
  }
};

struct SetValueArgs {
  targetReq T;
  std::string Value;
  void read(ArgReader& r) {
    T.read(r);
    r.text("value", Value);
  }
};

// Schema properties of a targeting tool: its own plus state_id and index.
json::Value withTargeting(json::Value own) {
  mergeProps(own, targetingProps());
  return own;
}

Result<ElemActionResult> elementAction(const Context& ctx, platform& p,
                                       const Target& t, std::string_view action,
                                       std::string_view value = {}) {
  return p.ElementAction(ctx, t.state->PID, t.node->Path, t.node->Role,
                         t.node->Name, action, value);
}

// The element's centre through "locate", or the no-position error.
Result<Point> locate(const Context& ctx, platform& p, const Target& t,
                     int64_t index) {
  auto r = elementAction(ctx, p, t, "locate");
  if (!r) return fail(r.error());
  if (!r->HasPos) return fail(cat("无法定位元素 [", index, "] 的坐标"));
  return Point{r->X, r->Y};
}

// Where an element-mode click lands: nowhere when pressed directly.
Result<std::optional<Point>> elementClickPoint(const Context& ctx, platform& p,
                                               const Target& t, int64_t index,
                                               const ClickArgs& a) {
  if (a.Button == "left" && a.Clicks == 1) {
    auto r = elementAction(ctx, p, t, "press");
    if (!r) return fail(r.error());
    if (!r->HasPos) return std::optional<Point>();
    return std::optional<Point>(Point{r->X, r->Y});
  }
  auto pt = locate(ctx, p, t, index);
  if (!pt) return fail(pt.error());
  return std::optional<Point>(*pt);
}

mcp::ToolResult runClick(const Context& ctx, const Bound& b,
                         std::string_view raw) {
  auto args = decodeArgs<ClickArgs>(raw);
  if (!args) return failed(args.error());
  ClickArgs& a = *args;
  if (a.Clicks == 0) a.Clicks = 1;
  if (a.Button.empty()) a.Button = "left";
  if (!a.T.StateID.empty() && !a.T.Index) {
    if (auto st = validateCoordSnapshot(ctx, *b.p, *b.store, a.T); !st) {
      return failed(st.error());
    }
  }
  auto target = resolveElement(*b.store, a.T);
  if (!target) return failed(target.error());
  if (target->node) {
    const int64_t index = *a.T.Index;
    auto pt = elementClickPoint(ctx, *b.p, *target, index, a);
    if (!pt) return failed(pt.error());
    if (!*pt) {
      return ctext(cat("已点击元素 [", index, "] ", target->node->Role, " ",
                       quote(trunc(target->node->Name, 30)),
                       "（可达性 API 直点）"));
    }
    if (auto st = b.p->Click(ctx, (*pt)->x, (*pt)->y, a.Button, a.Clicks); !st) {
      return failed(st.error());
    }
    return ctext(cat("已在 元素中心 (", (*pt)->x, ",", (*pt)->y, ") 点击 ",
                     a.Button, " ×", a.Clicks, "（元素 [", index, "]）"));
  }
  auto pt = a.T.resolveXY();
  if (!pt) return failed(pt.error());
  if (auto st = b.p->Click(ctx, pt->x, pt->y, a.Button, a.Clicks); !st) {
    return failed(st.error());
  }
  return ctext(cat("已在 (", pt->x, ",", pt->y, ") 点击 ", a.Button, " ×",
                   a.Clicks));
}

// Locate, activate, pause, click (once for a terminal, three times to
// select a field's content otherwise), pause, type.
mcp::ToolResult typeByKeyboard(const Context& ctx, const Bound& b,
                               const Target& t, int64_t index,
                               const std::string& text, bool terminal) {
  auto pt = locate(ctx, *b.p, t, index);
  if (!pt) return failed(pt.error());
  if (auto st = b.p->ActivateApp(ctx, t.state->App); !st) {
    return failed(st.error());
  }
  b.sleep(std::chrono::milliseconds(250));
  if (auto st = b.p->Click(ctx, pt->x, pt->y, "left", terminal ? 1 : 3); !st) {
    return failed(st.error());
  }
  b.sleep(std::chrono::milliseconds(200));
  if (auto st = b.p->Type(ctx, text); !st) return failed(st.error());
  const size_t n = runeCount(text);
  if (terminal) {
    return ctext(cat("已聚焦终端 [", index, "] 并键入 ", n,
                     " 字符（终端走键盘路径，不直设回显缓冲）；"
                     "重要输入建议回读校验"));
  }
  return ctext(cat("元素 [", index, "] 不支持直设值，已聚焦输入框键入 ", n,
                   " 字符（替换原内容）"));
}

mcp::ToolResult runType(const Context& ctx, const Bound& b,
                        std::string_view raw) {
  auto args = decodeArgs<TypeArgs>(raw);
  if (!args) return failed(args.error());
  const TypeArgs& a = *args;
  auto target = resolveElement(*b.store, a.T);
  if (!target) return failed(target.error());
  const size_t n = runeCount(a.Text);
  if (!target->node) {
    if (auto st = b.p->Type(ctx, a.Text); !st) return failed(st.error());
    return ctext(cat("已向焦点输入 ", n, " 字符"));
  }
  const int64_t index = *a.T.Index;
  const bool terminal = isTerminalApp(target->state->App, target->state->BundleID);
  if (!terminal) {
    auto r = elementAction(ctx, *b.p, *target, "set_value", a.Text);
    if (r) {
      auto ok = verifySetValue(a.Text, r->Text);
      if (!ok) return failed(ok.error());
      if (*ok) {
        return ctext(cat("已向元素 [", index, "] ", target->node->Role, " 设值 ",
                         n, " 字符（回读一致）"));
      }
      return ctext(cat("已向元素 [", index, "] 提交设值 ", n,
                       " 字符，但该元素不回读值（密码框等仅写元素），"
                       "无法确认是否生效"));
    }
    if (r.error().is(ErrorKind::kChanged)) return failed(r.error());
    // Any other failure: the element takes no value; use the keyboard.
  }
  return typeByKeyboard(ctx, b, *target, index, a.Text, terminal);
}

mcp::ToolResult runSetValue(const Context& ctx, const Bound& b,
                            std::string_view raw) {
  auto args = decodeArgs<SetValueArgs>(raw);
  if (!args) return failed(args.error());
  const SetValueArgs& a = *args;
  auto target = resolveElement(*b.store, a.T);
  if (!target) return failed(target.error());
  if (!target->node) {
    return failed(Error("computer_set_value 只支持元素模式（state_id+index）"));
  }
  auto r = elementAction(ctx, *b.p, *target, "set_value", a.Value);
  if (!r) return failed(r.error());
  auto ok = verifySetValue(a.Value, r->Text);
  if (!ok) return failed(ok.error());
  const int64_t index = *a.T.Index;
  const std::string shown = quote(trunc(a.Value, 40));
  if (*ok) {
    return ctext(cat("已设置元素 [", index, "] ", target->node->Role, " 的值为 ",
                     shown, "（回读一致）"));
  }
  return ctext(cat("已提交设置元素 [", index, "] ", target->node->Role,
                   " 的值为 ", shown, "，但该元素不回读值，无法确认是否生效"));
}

}  // namespace

mcp::Tool click(const Bound& b) {
  return {
      .name = "computer_click",
      .description = "点击鼠标。优先元素模式（state_id+index，经可达性 API 直接点元素，不依赖坐标换算与窗口前台）；坐标模式传全局 x/y（原点=主屏左上，配合 computer_screenshot 使用）。坐标模式强烈建议与 state_id（不带 index）联用：坐标取自该快照时，点击前校验快照窗口未移动，窗口漂移即报错——旧坐标会静默点进其他应用。button=right/middle 或双击自动退化为元素中心坐标点击。",
      .schema = cobj(withTargeting(Value::map({
          {"x", cnum("横坐标（坐标模式）")},
          {"y", cnum("纵坐标（坐标模式）")},
          {"button", cenum({"left", "right", "middle"}, "鼠标键（默认 left）")},
          {"clicks", cnum("连击次数（2=双击，默认 1）")},
      }))),
      .readOnly = false,
      .handler = [b](const Context& ctx, std::string_view raw) {
        return runClick(ctx, b, raw);
      }};
}

mcp::Tool type(const Bound& b) {
  return {
      .name = "computer_type",
      .description = "输入文本。优先元素模式（state_id+index）：先尝试可达性 API 直设值并回读校验（不依赖焦点与输入法）；元素不支持下直设（Electron/浏览器等）时自动兜底——激活应用→点击输入框聚焦→三击全选→键入（整体替换原内容）。终端类应用（Terminal/iTerm2/WezTerm 等）自动跳过直设值、直接走聚焦+键入——终端文本区是回显缓冲不是输入框，直设值只改屏幕显示、不进输入队列。省略元素则向当前焦点输入（注意：键盘输入只落进前台应用，务必先点击目标输入框）。",
      .schema = cobj(withTargeting(Value::map({{"text", cstr("要输入的文本")}})),
                     "text"),
      .readOnly = false,
      .handler = [b](const Context& ctx, std::string_view raw) {
        return runType(ctx, b, raw);
      }};
}

mcp::Tool setValue(const Bound& b) {
  return {
      .name = "computer_set_value",
      .description = "设置元素的值（state_id+index 定位，可达性 API 直设：文本框内容、勾选框开关、滑杆数值等），设置后回读校验——回读不一致（应用侧拒绝/钳制，如滑杆被夹回 0）会如实报错而非假报成功；元素不回读值（密码框等）会注明无法确认。对不可设值元素会报错，改用 computer_click。",
      .schema = cobj(withTargeting(Value::map({{"value", cstr("目标值")}})),
                     "value", "state_id", "index"),
      .readOnly = false,
      .handler = [b](const Context& ctx, std::string_view raw) {
        return runSetValue(ctx, b, raw);
      }};
}

}  // namespace oxel::computer::tools
