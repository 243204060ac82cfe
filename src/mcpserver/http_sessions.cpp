#include "mcpserver/http_sessions.h"

#include "base/sha256.h"
#include "base/sysio.h"

namespace oxel::mcp {

Result<std::string> ClientSessions::add() {
  auto bytes = sysio::randomBytes(16);
  if (!bytes) return fail(bytes.error());
  std::string id = hexLower(*bytes);
  std::lock_guard lock(mu_);
  if (order_.size() >= kMaxSessions) {
    ids_.erase(order_.front());
    order_.pop_front();
  }
  ids_.insert(id);
  order_.push_back(id);
  return id;
}

bool ClientSessions::has(std::string_view id) const {
  std::lock_guard lock(mu_);
  return ids_.contains(std::string(id));
}

}  // namespace oxel::mcp
