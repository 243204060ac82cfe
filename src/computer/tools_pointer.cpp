// The tools that act on elements: click, type and set_value. Each acts on
// the element itself where it can and falls back to pointer and keys.
#include <chrono>
#include <optional>

#include "computer/appresolve.h"
#include "computer/args.h"
#include "computer/desktop_rules.h"
#include "computer/targeting.h"
#include "computer/tools_internal.h"
#include "base/format.h"

namespace oxel::computer::tools {

namespace {

using json::Value;

struct ClickArgs {
  TargetRequest target;
  std::string buttonName;
  int64_t clicks = 0;
  Button button = Button::kLeft;
  void read(ArgReader& r) {
    target.read(r);
    r.text("button", buttonName).integer("clicks", clicks);
  }
  // Everything that does not depend on the desktop, before it is touched.
  Status check() {
    if (clicks <= 0) clicks = 1;
    auto b = buttonNamed(buttonName);
    if (!b) return fail(b.error());
    button = *b;
    return checkClicks(clicks);
  }
};

struct TypeArgs {
  TargetRequest target;
  std::string text;
  void read(ArgReader& r) {
    target.read(r);
    r.text("text", text);
  }
  Status check() const { return checkText(text); }
};

struct SetValueArgs {
  TargetRequest target;
  std::string value;
  void read(ArgReader& r) {
    target.read(r);
    r.text("value", value);
  }
  Status check() const { return checkText(value); }
};

// Schema properties of a targeting tool: its own plus state_id and index.
json::Value withTargeting(json::Value own) {
  mergeProps(own, targetingProps());
  return own;
}

// Where an element-mode click lands: nowhere when pressed directly.
Result<std::optional<Point>> elementClickPoint(const Context& ctx, Platform& p,
                                               const Target& t,
                                               const ClickArgs& a) {
  if (a.button == Button::kLeft && a.clicks == 1) {
    auto r = p.pressElement(ctx, elementRef(t));
    if (!r) return fail(advised(r.error()));
    if (r->pressed) return std::optional<Point>();
    return r->clickAt;
  }
  auto pt = locate(ctx, p, t);
  if (!pt) return fail(pt.error());
  return std::optional<Point>(*pt);
}

mcp::ToolResult runClick(const Context& ctx, const Bound& b,
                         std::string_view raw) {
  auto args = decodeChecked<ClickArgs>(raw);
  if (!args) return failed(args.error());
  const ClickArgs& a = *args;
  const std::string_view button = buttonName(a.button);
  if (!a.target.stateId.empty() && !a.target.index) {
    if (auto st = validateCoordSnapshot(ctx, *b.p, *b.store, a.target); !st) {
      return failed(st.error());
    }
  }
  auto target = resolveElement(*b.store, a.target);
  if (!target) return failed(target.error());
  if (target->node) {
    const int64_t index = *a.target.index;
    auto pt = elementClickPoint(ctx, *b.p, *target, a);
    if (!pt) return failed(pt.error());
    if (!*pt) {
      return ctext(cat("已点击元素 [", index, "] ", target->node->role, " ",
                       quote(trunc(target->node->name, 30)),
                       "（可达性 API 直点）"));
    }
    if (auto st = b.p->click(ctx, **pt, a.button, a.clicks); !st) {
      return failed(st.error());
    }
    return ctext(cat("已在 元素中心 (", (*pt)->x, ",", (*pt)->y, ") 点击 ",
                     button, " ×", a.clicks, "（元素 [", index, "]）"));
  }
  auto pt = a.target.resolveXY();
  if (!pt) return failed(pt.error());
  if (auto st = b.p->click(ctx, *pt, a.button, a.clicks); !st) {
    return failed(st.error());
  }
  return ctext(cat("已在 (", pt->x, ",", pt->y, ") 点击 ", button, " ×",
                   a.clicks));
}

// What the element shows after keys were typed into it, read from a new
// dump down to its depth: nothing when it cannot be read (gone, renamed,
// or it shows no value).
std::optional<std::string> valueAfterTyping(const Context& ctx, Platform& p, const Target& t) {
  const DumpLimits limits{.maxDepth = t.node->depth, .maxRows = dumpLimits(0).maxRows};
  auto rows = p.dumpElements(ctx, t.state->pid, limits);
  if (!rows) return std::nullopt;
  for (const auto& n : *rows) {
    if (n->path == t.node->path && n->depth == t.node->depth && n->role == t.node->role) {
      return n->value.empty() ? std::nullopt : std::optional<std::string>(n->value);
    }
  }
  return std::nullopt;
}

// A browser hands the keys on to the page, and its accessibility tree
// shows them later still: a read-back that differs from the text is read
// again, a pause before each, up to about a second in all.
constexpr std::chrono::milliseconds kReReadPause{125};
constexpr int kReReads = 8;

// Whether a read-back is worth another: it shows something other than
// `want`, or nothing from an element that showed a value when observed (a
// field emptied for the keys). An element that never shows one (a
// password field) is read once: each read is a dump of the application.
bool readAgain(const std::optional<std::string>& after, const Target& t,
               const std::string& want) {
  return after ? *after != want : !t.node->value.empty();
}

// The element's read-back once it shows `want`, or the last one read when
// it never does within the re-reads (or the call ends first).
std::optional<std::string> settledValue(const Context& ctx, const Bound& b, const Target& t,
                                        const std::string& want) {
  auto after = valueAfterTyping(ctx, *b.p, t);
  for (int i = 0; i < kReReads && readAgain(after, t, want) && !ctx.done(); ++i) {
    b.sleep(kReReadPause);
    after = valueAfterTyping(ctx, *b.p, t);
  }
  return after;
}

// What the keyboard fallback did, as far as the element's read-back shows:
// the content replaced only when it reads as the text typed.
std::string typedAnswer(int64_t index, size_t n, std::string_view why, std::string_view text,
                        const std::optional<std::string>& after) {
  const std::string did =
      cat("元素 [", index, "] ", why, "，已三击输入框并全选（ctrl+a）后键入 ", n, " 字符");
  if (after && *after == cleanText(text)) return cat(did, "，回读一致（已替换原内容）");
  if (after) {
    return cat(did, "，但回读为 ", quote(trunc(*after, 40)),
               "：原内容未被整体替换（全选未生效，或按键落在了别处），请观察后修正");
  }
  return cat(did, "；无法回读确认，原内容未必被替换，请观察确认");
}

// Locate, activate, pause, click (once for a terminal; three times into a
// field, then ctrl+a: a triple click selects one line or paragraph of a
// multi-line field, a web page's textarea among them), pause, type; then,
// for a field, read back what it shows.
mcp::ToolResult typeByKeyboard(const Context& ctx, const Bound& b,
                               const Target& t, int64_t index,
                               const std::string& text, bool terminal,
                               std::string_view why = "不支持直设值") {
  auto pt = locate(ctx, *b.p, t);
  if (!pt) return failed(pt.error());
  if (auto st = activate(ctx, b, t.state->app); !st) return failed(st.error());
  b.sleep(std::chrono::milliseconds(250));
  if (auto st = b.p->click(ctx, *pt, Button::kLeft, terminal ? 1 : 3); !st) {
    return failed(st.error());
  }
  b.sleep(std::chrono::milliseconds(200));
  if (!terminal) {
    if (auto st = b.p->key(ctx, "ctrl+a"); !st) return failed(st.error());
  }
  if (auto st = b.p->type(ctx, text); !st) return failed(st.error());
  const size_t n = runeCount(text);
  if (terminal) {
    return ctext(cat("已聚焦终端 [", index, "] 并键入 ", n,
                     " 字符（终端走键盘路径，不直设回显缓冲）；"
                     "重要输入建议回读校验"));
  }
  return ctext(typedAnswer(index, n, why, text, settledValue(ctx, b, t, cleanText(text))));
}

// A write that ran out of time or was cancelled may still have landed:
// typing the text as well could enter it twice.
bool outcomeUnknown(const Error& e) {
  return e.is(ErrorKind::kDeadlineExceeded) || e.is(ErrorKind::kCancelled);
}

Error unknownWrite(int64_t index, const Error& e) {
  return Error::withCause(cat("向元素 [", index, "] 直设值未完成（", e.message(), "），"
                              "不确定是否已生效，未改用键盘键入以免重复输入；"
                              "请 computer_get_app_state 观察后再决定"),
                          e);
}

mcp::ToolResult runType(const Context& ctx, const Bound& b,
                        std::string_view raw) {
  auto args = decodeChecked<TypeArgs>(raw);
  if (!args) return failed(args.error());
  const TypeArgs& a = *args;
  auto target = resolveElement(*b.store, a.target);
  if (!target) return failed(target.error());
  const size_t n = runeCount(a.text);
  if (!target->node) {
    if (auto st = b.p->type(ctx, a.text); !st) return failed(st.error());
    return ctext(cat("已向焦点输入 ", n, " 字符"));
  }
  const int64_t index = *a.target.index;
  const bool terminal = isTerminalApp(target->state->app, target->state->bundleId);
  if (!terminal) {
    auto r = b.p->setElementValue(ctx, elementRef(*target), a.text);
    if (r) {
      auto ok = verifySetValue(r->chosen.value_or(a.text), r->readBack);
      if (!ok) {
        // The application did not take the write (a web page keeps its own
        // copy of a field's text): type it instead.
        return typeByKeyboard(ctx, b, *target, index, a.text, false,
                              cat("直设值未生效（回读为 ", quote(trunc(r->readBack.value_or(""), 40)),
                                  "）"));
      }
      if (*ok) {
        return ctext(cat("已向元素 [", index, "] ", target->node->role, " 设值 ",
                         n, " 字符（回读一致）"));
      }
      return ctext(cat("已向元素 [", index, "] 提交设值 ", n,
                       " 字符，但该元素不回读值（密码框等仅写元素），"
                       "无法确认是否生效"));
    }
    if (r.error().is(ErrorKind::kChanged)) return failed(advised(r.error()));
    if (outcomeUnknown(r.error())) return failed(unknownWrite(index, r.error()));
    // Any other failure: the element takes no value; use the keyboard.
  }
  return typeByKeyboard(ctx, b, *target, index, a.text, terminal);
}

mcp::ToolResult runSetValue(const Context& ctx, const Bound& b,
                            std::string_view raw) {
  auto args = decodeChecked<SetValueArgs>(raw);
  if (!args) return failed(args.error());
  const SetValueArgs& a = *args;
  auto target = resolveElement(*b.store, a.target);
  if (!target) return failed(target.error());
  if (!target->node) {
    return failed(Error("computer_set_value 只支持元素模式（state_id+index）"));
  }
  auto r = b.p->setElementValue(ctx, elementRef(*target), a.value);
  if (!r) return failed(advised(r.error()));
  // A choice is judged by the option the value picked, which may differ
  // from the value in case.
  const std::string& want = r->chosen ? *r->chosen : a.value;
  auto ok = verifySetValue(want, r->readBack);
  if (!ok) return failed(ok.error());
  const int64_t index = *a.target.index;
  const std::string shown = quote(trunc(a.value, 40));
  if (*ok && r->chosen) {
    return ctext(cat("已为元素 [", index, "] ", target->node->role, " 选中选项 ",
                     quote(trunc(want, 40)), "（回读一致）"));
  }
  if (*ok) {
    return ctext(cat("已设置元素 [", index, "] ", target->node->role, " 的值为 ",
                     shown, "（回读一致）"));
  }
  return ctext(cat("已提交设置元素 [", index, "] ", target->node->role,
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
