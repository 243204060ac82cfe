#include "computer/policy.h"

#include <algorithm>

#include "base/format.h"
#include "mcpserver/json.h"

namespace oxel::computer {
namespace {

std::string folded(std::string_view name) {
  std::string s = toLower(trimSpace(name));
  if (s.ends_with(".exe")) s.resize(s.size() - 4);
  return s;
}

bool listNames(const std::vector<std::string>& rules, const AppInfo& app) {
  return std::any_of(rules.begin(), rules.end(),
                     [&](const std::string& r) { return namesApp(r, app); });
}

void append(std::vector<std::string>& to, const std::vector<std::string>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

Result<std::vector<std::string>> names(std::string_view key, const json::Value& v) {
  if (!v.isArray()) return fail(cat("策略文件：", key, " 应为名称数组"));
  std::vector<std::string> out;
  for (const json::Value& item : v.items()) {
    if (!item.isString() || trimSpace(item.asString()).empty()) {
      return fail(cat("策略文件：", key, " 只能含非空的名称字符串"));
    }
    out.emplace_back(trimSpace(item.asString()));
  }
  return out;
}

Result<bool> flag(std::string_view key, const json::Value& v) {
  if (!v.isBool()) return fail(cat("策略文件：", key, " 应为 true 或 false"));
  return v.asBool();
}

Status readMember(Policy& p, const std::string& key, const json::Value& v) {
  using Names = std::vector<std::string> Policy::*;
  for (auto [name, field] : {std::pair<std::string_view, Names>{"allow_apps", &Policy::allowApps},
                             {"deny_apps", &Policy::denyApps},
                             {"confirm_apps", &Policy::confirmApps}}) {
    if (key != name) continue;
    auto list = names(key, v);
    if (!list) return fail(list.error());
    append(p.*field, *list);
    return {};
  }
  for (auto [name, field] : {std::pair<std::string_view, bool Policy::*>{"confirm_all", &Policy::confirmAll},
                             {"read_only", &Policy::readOnly},
                             {"audit_texts", &Policy::auditTexts}}) {
    if (key != name) continue;
    auto on = flag(key, v);
    if (!on) return fail(on.error());
    p.*field = *on;
    return {};
  }
  for (auto [name, field] : {std::pair<std::string_view, std::string Policy::*>{"pause_file", &Policy::pauseFile},
                             {"audit_log", &Policy::auditLog}}) {
    if (key != name) continue;
    if (!v.isString() || v.asString().empty()) return fail(cat("策略文件：", key, " 应为非空路径"));
    p.*field = v.asString();
    return {};
  }
  return fail(cat("策略文件：未知的规则 ", quote(key),
                  "（可用：allow_apps、deny_apps、confirm_apps、confirm_all、read_only、pause_file、"
                  "audit_log、audit_texts）"));
}

}  // namespace

bool Policy::any() const {
  return judgesApps() || !confirmApps.empty() || confirmAll || readOnly || !pauseFile.empty() ||
         !auditLog.empty();
}

bool Policy::judgesApps() const { return !allowApps.empty() || !denyApps.empty(); }

std::optional<std::string> Policy::appRefusal(const AppInfo& app) const {
  if (listNames(denyApps, app)) return cat("应用 ", quote(app.name), " 在 --deny-apps 中");
  if (!allowApps.empty() && !listNames(allowApps, app)) {
    return cat("应用 ", quote(app.name), " 不在 --allow-apps 中");
  }
  return std::nullopt;
}

bool Policy::needsConfirmation(const AppInfo* app) const {
  return confirmAll || (app != nullptr && listNames(confirmApps, *app));
}

void Policy::add(const Policy& other) {
  append(allowApps, other.allowApps);
  append(denyApps, other.denyApps);
  append(confirmApps, other.confirmApps);
  confirmAll = confirmAll || other.confirmAll;
  readOnly = readOnly || other.readOnly;
  auditTexts = auditTexts || other.auditTexts;
  if (!other.pauseFile.empty()) pauseFile = other.pauseFile;
  if (!other.auditLog.empty()) auditLog = other.auditLog;
}

Error policyRefusal(std::string_view why) {
  return Error(cat("策略拒绝：", why), ErrorKind::kRefused);
}

bool namesApp(std::string_view rule, const AppInfo& app) {
  const std::string r = folded(rule);
  if (r.empty()) return false;
  return r == folded(app.name) || (!app.bundleId.empty() && r == folded(app.bundleId));
}

std::string_view freeTextArgument(std::string_view tool) {
  if (tool == "computer_type" || tool == "computer_clipboard") return "text";
  if (tool == "computer_set_value") return "value";
  return {};
}

Result<std::vector<std::string>> appList(std::string_view option, std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view rest = text;;) {
    const size_t comma = rest.find(',');
    const std::string_view name = trimSpace(rest.substr(0, comma));
    if (name.empty()) return fail(cat(option, " 的应用名不能为空：", quote(text)));
    out.emplace_back(name);
    if (comma == std::string_view::npos) return out;
    rest.remove_prefix(comma + 1);
  }
}

Result<Policy> policyFromJson(std::string_view text) {
  auto v = json::parse(text);
  if (!v) return fail(Error::wrap("策略文件不是有效的 JSON", v.error()));
  if (!v->isObject()) return fail("策略文件应为 JSON 对象");
  Policy p;
  for (const auto& [key, member] : v->members()) {
    if (auto st = readMember(p, key, member); !st) return fail(st.error());
  }
  return p;
}

}  // namespace oxel::computer
