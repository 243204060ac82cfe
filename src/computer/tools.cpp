#include "computer/tools.h"

#include <thread>

#include "computer/guard.h"
#include "computer/tools_internal.h"
#include "base/format.h"

namespace oxel::computer {

using json::Value;

void plainSleep(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

Status contextSleep(const Context& ctx, std::chrono::nanoseconds d) {
  return ctx.sleep(d);
}

void registerComputerTools(mcp::Server& server, Platform& p) {
  registerComputerTools(server, p, ToolEnv{});
}

void registerComputerTools(mcp::Server& server, Platform& p, ToolEnv env) {
  const tools::Bound b{&p, env.store != nullptr ? env.store : &stateStore(),
                       env.sleep ? std::move(env.sleep) : Sleeper(plainSleep),
                       env.wait ? std::move(env.wait) : Waiter(contextSleep),
                       std::move(env.appNameHint), env.images};
  // Without a rule the tools are added as they are, byte for byte.
  std::shared_ptr<const Guard> guard;
  server.setAsksClients(env.policy.confirmAll || !env.policy.confirmApps.empty());
  if (env.policy.any() || env.audit) {
    guard = std::make_shared<Guard>(std::move(env.policy), p, *b.store, std::move(env.audit));
  }
  // Catalogue order; tools/list sorts by name itself.
  for (auto make : {tools::listDisplays, tools::listApps, tools::getAppState,
                    tools::screenshot, tools::screenSize, tools::click,
                    tools::type, tools::setValue, tools::key, tools::drag,
                    tools::scroll, tools::activateApp, tools::clipboard, tools::wait}) {
    mcp::Tool tool = make(b);
    if (!guard) {
      server.Add(std::move(tool));
    } else if (guard->offers(tool)) {
      server.Add(guarded(std::move(tool), guard));
    }
  }
}

Value cnum(std::string_view description) {
  return Value::map({{"type", "number"}, {"description", description}});
}

Value cstr(std::string_view description) {
  return Value::map({{"type", "string"}, {"description", description}});
}

Value cenum(std::vector<std::string> choices, std::string_view description) {
  json::Array items(choices.begin(), choices.end());
  return Value::map({{"type", "string"},
                     {"enum", Value(std::move(items))},
                     {"description", description}});
}

Value cobjList(Value properties, const std::vector<std::string>& required) {
  json::Array names(required.begin(), required.end());
  return Value::map({{"type", "object"},
                     {"properties", std::move(properties)},
                     {"required", Value(std::move(names))}});
}

void mergeProps(Value& dst, const Value& src) {
  json::Object merged = dst.isObject() ? dst.members() : json::Object{};
  for (const auto& [name, prop] : src.members()) {
    bool present = false;
    for (const auto& m : merged) present = present || m.first == name;
    if (!present) merged.emplace_back(name, prop);
  }
  dst = Value::map(std::move(merged));
}

std::vector<mcp::Content> ctext(std::string text) {
  return {mcp::Text(std::move(text))};
}

}  // namespace oxel::computer

namespace oxel::computer::tools {

ElementRef elementRef(const Target& t) {
  return {.pid = t.state->pid, .path = t.node->path, .role = t.node->role,
          .name = t.node->name};
}

Error advised(const Error& e) {
  if (!e.is(ErrorKind::kChanged)) return e;
  return Error(cat(e.message(), "；请重新 computer_get_app_state 观察后再操作"),
               ErrorKind::kChanged);
}

Result<Point> locate(const Context& ctx, Platform& p, const Target& t) {
  auto pt = p.locateElement(ctx, elementRef(t));
  if (!pt) return fail(advised(pt.error()));
  return pt;
}

Status activate(const Context& ctx, const Bound& b, std::string_view name) {
  auto st = b.p->activateApp(ctx, name);
  if (st) return st;
  const std::string hint =
      b.appNameHint.empty() ? std::string() : cat("，", b.appNameHint);
  return fail(Error::withCause(cat("无法启动/聚焦应用 ", quote(name),
                                   "（名称见 computer_list_apps", hint, "）: ",
                                   st.error().message()),
                               st.error()));
}

}  // namespace oxel::computer::tools
