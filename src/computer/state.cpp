#include "computer/state.h"

#include <algorithm>

namespace oxel::computer {

namespace {

int64_t unixSeconds() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::floor<std::chrono::seconds>(now).count();
}

// Indentation is capped so that a malformed depth cannot blow up the text.
constexpr int64_t kMaxIndent = 100;

void appendRow(std::string& out, size_t i, const Node& n) {
  const int64_t depth = std::clamp<int64_t>(n.Depth, 0, kMaxIndent);
  for (int64_t d = 0; d < depth; ++d) out += "  ";
  out += cat("[", i, "] ", n.Role);
  if (!n.Name.empty()) out += cat(" ", quote(trunc(n.Name, 60)));
  if (!n.Desc.empty()) out += cat(" (", trunc(n.Desc, 60), ")");
  if (!n.Value.empty()) out += cat(" =", quote(trunc(n.Value, 80)));
  if (n.W > 0) out += cat(" (", n.X, ",", n.Y, " ", n.W, "x", n.H, ")");
  if (!n.Enabled) out += " ✗";
  if (n.WindowID > 0) out += cat(" window_id=", n.WindowID);
  out += '\n';
}

}  // namespace

StateStore::StateStore() : StateStore(unixSeconds, Clock::now) {}

StateStore::StateStore(WallClock wall, MonoClock mono)
    : wall_(std::move(wall)), mono_(std::move(mono)) {}

StatePtr StateStore::put(int64_t pid, std::string app, std::string bundleID,
                         NodeList nodes) {
  std::lock_guard lock(mu_);
  // Wraps instead of overflowing; 2^63 snapshots are out of reach anyway.
  seq_ = static_cast<int64_t>(static_cast<uint64_t>(seq_) + 1);
  auto s = std::make_shared<State>();
  s->ID = cat("s", wall_(), "-", seq_);
  s->PID = pid;
  s->App = std::move(app);
  s->BundleID = std::move(bundleID);
  s->At = mono_();
  s->Nodes = std::move(nodes);
  byID_.insert_or_assign(s->ID, s);
  order_.push_back(s->ID);
  if (order_.size() > kCapacity) {
    byID_.erase(order_.front());
    order_.pop_front();
  }
  return s;
}

StatePtr StateStore::get(std::string_view id) const {
  std::lock_guard lock(mu_);
  auto it = byID_.find(id);
  if (it == byID_.end()) return nullptr;
  if (mono_() - it->second->At > kMaxAge) return nullptr;  // kept, but absent
  return it->second;
}

StateStore& stateStore() {
  static StateStore store;
  return store;
}

std::string renderState(const State& s) {
  std::string out = cat("state_id=", s.ID, " app=", quote(s.App),
                        " pid=", s.PID, " 元素数=", s.Nodes.size(), "\n");
  out += "格式: [索引] 角色 \"名称\" =值 (x,y,w,h) ✗禁用；"
         "动作工具传 state_id+index 定位元素\n";
  if (!s.Nodes.empty()) out += "窗口:\n";
  for (size_t i = 0; i < s.Nodes.size(); ++i) appendRow(out, i, *s.Nodes[i]);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string trunc(std::string_view s, size_t n) {
  if (runeCount(s) <= n) return std::string(s);
  return cat(firstRunes(s, n), "…");
}

}  // namespace oxel::computer
