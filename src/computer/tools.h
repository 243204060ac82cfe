// The catalogue of fourteen desktop tools the server offers, and the small
// helpers their schemas and results are built with.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "computer/audit.h"
#include "computer/platform.h"
#include "computer/policy.h"
#include "computer/state.h"
#include "mcpserver/json.h"
#include "mcpserver/server.h"

namespace oxel::computer {

/// A pause that does not end with the call's context.
using Sleeper = std::function<void(std::chrono::milliseconds)>;

/// The real pause: blocks the calling thread for the duration.
void plainSleep(std::chrono::milliseconds d);

/// A wait that ends early, with the context's error, when the context ends.
using Waiter =
    std::function<Status(const Context& ctx, std::chrono::nanoseconds d)>;

/// The real wait: the context's own sleep.
Status contextSleep(const Context& ctx, std::chrono::nanoseconds d);

/// What the handlers share besides the platform; tests substitute them.
struct ToolEnv {
  StateStore* store = nullptr;  // null: the process-wide store
  Sleeper sleep = plainSleep;   // the pauses of computer_type
  Waiter wait = contextSleep;   // the timer of computer_wait
  // How the desktop names applications ("通常为不带 .exe 的进程名"), for
  // the message of a failed activation; empty: no hint.
  std::string appNameHint;
  // How large a screenshot may leave the program (--image-budget,
  // --image-max-edge).
  ImageLimits images;
  // The user's rules (computer/policy.h); none set: no tool is guarded.
  Policy policy;
  // Where every call is recorded (policy.auditLog, opened by the caller).
  std::shared_ptr<AuditLog> audit;
};

/// Adds the fourteen tools, bound to the platform, the process-wide
/// snapshot store and real pauses. The platform must outlive the server.
void registerComputerTools(mcp::Server& server, Platform& p);

/// The same with the store and the pauses chosen by the caller.
void registerComputerTools(mcp::Server& server, Platform& p, ToolEnv env);

/// A number property {"type": "number", "description": d}.
json::Value cnum(std::string_view description);

/// A string property {"type": "string", "description": d}.
json::Value cstr(std::string_view description);

/// A string property limited to the given choices.
json::Value cenum(std::vector<std::string> choices,
                  std::string_view description);

/// An object schema with the properties and required names ([] when none).
json::Value cobjList(json::Value properties,
                     const std::vector<std::string>& required);

/// cobjList with the required names as arguments.
template <class... Names>
json::Value cobj(json::Value properties, const Names&... required) {
  return cobjList(std::move(properties), {std::string(required)...});
}

/// Adds to dst every property of src whose name dst does not have yet.
void mergeProps(json::Value& dst, const json::Value& src);

/// A result of exactly one text item.
std::vector<mcp::Content> ctext(std::string text);

}  // namespace oxel::computer
