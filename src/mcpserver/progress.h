// A tool call's progress sent to the client as notifications/progress, for
// calls whose request carried a progress token.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "mcpserver/json.h"

namespace oxel::mcp {

/// Sends one notification (its JSON text, no line end) to the client.
using Notify = std::function<void(std::string_view)>;

/// The progress token of a request (params._meta.progressToken, a string or
/// an integer), or null when it has none.
const json::Value* progressToken(const json::Value* params);

/// The notifications/progress of one call. Reports that do not advance
/// past the last one sent are dropped, as progress must increase; none is
/// sent once the channel is closed. Thread-safe.
class ProgressChannel {
 public:
  ProgressChannel(json::Value token, Notify notify);

  /// Sends the report unless closed or not advancing.
  void report(const Progress& p);

  /// After this returns no report is sent: the call's answer may follow.
  void close();

 private:
  std::mutex mu_;
  bool open_ = true;
  std::optional<double> last_;
  json::Value token_;
  Notify notify_;
};

/// The JSON text of a notifications/progress for the token.
std::string progressNotification(const json::Value& token, const Progress& p);

}  // namespace oxel::mcp
