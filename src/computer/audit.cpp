#include "computer/audit.h"

#include "base/format.h"
#include "base/sha256.h"
#include "computer/policy.h"

namespace oxel::computer {
namespace {

using json::Value;

std::string_view outcomeName(AuditEntry::Outcome o) {
  switch (o) {
    case AuditEntry::Outcome::kOk:
      return "ok";
    case AuditEntry::Outcome::kError:
      return "error";
    case AuditEntry::Outcome::kRefused:
      return "refused";
    case AuditEntry::Outcome::kAsked:
      return "asked";
  }
  return "error";
}

Error brokenLog() { return Error("审计日志无法写入，操作类工具停止执行", ErrorKind::kRefused); }

}  // namespace

json::Value auditedArgs(std::string_view tool, std::string_view args, bool keepTexts) {
  auto parsed = json::parse(args);
  if (!parsed || !parsed->isObject()) return Value(std::string(args));
  const std::string_view text = freeTextArgument(tool);
  if (keepTexts || text.empty()) return *parsed;
  for (auto& [key, v] : parsed->members()) {
    if (key != text || !v.isString()) continue;
    v = Value::record({{"length", static_cast<int64_t>(v.asString().size())},
                       {"sha256", sha256Hex(v.asString())}});
  }
  return *parsed;
}

std::string utcTime(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto ms = floor<milliseconds>(t);
  const auto day = floor<days>(ms);
  const year_month_day ymd(day);
  const hh_mm_ss clock(ms - day);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(ymd.year()),
                unsigned(ymd.month()), unsigned(ymd.day()), int(clock.hours().count()),
                int(clock.minutes().count()), int(clock.seconds().count()),
                int(clock.subseconds().count()));
  return buf;
}

AuditLog::AuditLog(std::unique_ptr<ByteSink> sink, bool keepTexts, Now now)
    : sink_(std::move(sink)), keepTexts_(keepTexts), now_(std::move(now)) {}

Status AuditLog::record(const AuditEntry& e) {
  const std::string_view peer = e.peer;
  const size_t space = peer.find(' ');
  json::Object line{{"time", utcTime(now_())},
                    {"transport", std::string(peer.substr(0, space))},
                    {"peer", space == std::string_view::npos ? "" : std::string(peer.substr(space + 1))},
                    {"tool", e.tool},
                    {"args", auditedArgs(e.tool, e.args, keepTexts_)}};
  if (e.app) {
    line.emplace_back("app", e.app->name);
    if (e.app->pid != 0) line.emplace_back("pid", e.app->pid);
  }
  line.emplace_back("outcome", std::string(outcomeName(e.outcome)));
  if (e.outcome == AuditEntry::Outcome::kError) line.emplace_back("error", e.message);
  if (e.outcome == AuditEntry::Outcome::kRefused) line.emplace_back("rule", e.message);
  line.emplace_back("ms", static_cast<int64_t>(e.took.count()));
  const std::string text = json::write(Value::record(std::move(line))) + "\n";
  std::lock_guard lock(mu_);
  if (broken_) return fail(brokenLog());
  if (!sink_->write(text)) {
    broken_ = true;
    return fail(brokenLog());
  }
  return {};
}

Status AuditLog::healthy() const {
  std::lock_guard lock(mu_);
  if (broken_) return fail(brokenLog());
  return {};
}

}  // namespace oxel::computer
