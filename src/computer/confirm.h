// Asking the user before an action, through the client. In the stateless
// era, the multi round-trip pattern: the call is answered with an input
// request (an elicitation the client shows); the client retries the same
// call with the user's answer and the state the request carried. The
// server keeps nothing between the two: the state is a MAC, under a key
// only this process holds, of the time it was made, the tool and the
// arguments, so an answer counts only for the call it was asked about,
// and only for ten minutes. In the initialize era, an elicitation/create
// request to the client while the call waits for its answer.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "computer/platform.h"
#include "mcpserver/server.h"

namespace oxel::computer {

class Confirmer {
 public:
  using Now = std::function<std::chrono::system_clock::time_point()>;
  static constexpr std::chrono::minutes kValidFor{10};

  /// States under `key`; a key of random bytes unless a test sets one.
  explicit Confirmer(std::string key, Now now = [] { return std::chrono::system_clock::now(); });

  /// Whether the call may go on: nothing when the user said yes to this
  /// very call (on a retry, or just now through `inputs.ask`); the input
  /// request to answer when the client can be asked that way and has not
  /// been; else the refusal (kRefused): the user declined or cancelled, an
  /// answer belongs to another call or came too late, no answer came, or
  /// the client cannot be asked (`cannotAsk`). A call that ends while it
  /// waits for the answer fails with the context's error.
  Result<std::optional<mcp::InputRequired>> decide(const Context& ctx, std::string_view tool,
                                                   std::string_view args, const AppInfo* app,
                                                   const mcp::CallInputs& inputs,
                                                   const Error& cannotAsk) const;

  /// The question shown to the user: the tool, the application and, for
  /// a text to be typed or written, its beginning and length.
  static std::string question(std::string_view tool, std::string_view args, const AppInfo* app);

 private:
  static Result<std::optional<mcp::InputRequired>> answered(const json::Value& answer);
  // The initialize era's way: asks through the client at once.
  Result<std::optional<mcp::InputRequired>> askNow(const Context& ctx, const std::string& question,
                                                   const mcp::CallInputs& inputs,
                                                   const Error& cannotAsk) const;
  std::string stateFor(int64_t seconds, std::string_view tool, std::string_view args) const;
  bool validState(std::string_view state, std::string_view tool, std::string_view args) const;

  std::string key_;
  Now now_;
};

}  // namespace oxel::computer
