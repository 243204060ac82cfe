// The audit log: one JSON line per tool call, written before the answer
// goes out, so that a person can read what the agent did and what was
// refused. Typed and clipboard texts are recorded as their length and
// SHA-256 digest unless the user asks for the texts themselves.
//
//   {"time":"2026-12-16T19:50:01.123Z","transport":"stdio","peer":"",
//    "tool":"computer_type","args":{"text":{"length":5,"sha256":"…"}},
//    "app":"notepad","pid":4242,"outcome":"ok","ms":12}
//
// outcome is "ok", "error" (with "error": the message), "refused" (with
// "rule": the refusal, which names the rule) or "asked" (the user's yes
// was asked for; the retry that brings it is a line of its own). "app" and "pid" are there
// when the call's application is known.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/byteio.h"
#include "base/error.h"
#include "computer/platform.h"
#include "mcpserver/json.h"

namespace oxel::computer {

/// One call as the log records it.
struct AuditEntry {
  std::string peer;  // Context::peer(): "stdio", "http ADDRESS", or empty
  std::string tool;
  std::string_view args;  // the raw JSON arguments
  std::optional<AppInfo> app;
  enum class Outcome { kOk, kError, kRefused, kAsked } outcome = Outcome::kOk;
  std::string message;  // the error or the refusal
  std::chrono::milliseconds took{0};
};

/// The arguments as recorded: the free texts (type's text, set_value's
/// value, the clipboard's text) as {"length": N, "sha256": HEX} unless
/// `keepTexts`. Arguments that are no JSON object are kept as a string.
json::Value auditedArgs(std::string_view tool, std::string_view args, bool keepTexts);

/// An instant as "YYYY-MM-DDTHH:MM:SS.mmmZ".
std::string utcTime(std::chrono::system_clock::time_point t);

/// Thread-safe: calls running at once each write one whole line.
class AuditLog {
 public:
  using Now = std::function<std::chrono::system_clock::time_point()>;

  AuditLog(std::unique_ptr<ByteSink> sink, bool keepTexts,
           Now now = [] { return std::chrono::system_clock::now(); });

  /// Writes the entry as one line. Once a write has failed every later
  /// call fails too: an acting call must not run unrecorded.
  Status record(const AuditEntry& e);

  /// Nothing while the log takes lines; else why it stopped.
  Status healthy() const;

 private:
  std::unique_ptr<ByteSink> sink_;
  const bool keepTexts_;
  Now now_;
  mutable std::mutex mu_;
  bool broken_ = false;
};

}  // namespace oxel::computer
