// The user's policy applied to every tool call before the tool runs. A
// refused call does nothing on the desktop; judging it may only observe
// (which application is frontmost, where an application's windows are).
//
// What a call aims at, as the guard judges it:
//   an application named (get_app_state, activate_app)   that application
//   a snapshot's element (state_id + index)               the snapshot's
//   a window (screenshot window_id)                       the window's owner
//   coordinates (click, drag, scroll, state_id + x,y)     the frontmost
//                         application when its windows hold the point
//   the focus (type or key without an element)            the frontmost
//   nothing (lists, whole-screen captures, the clipboard) no application
// An aim the guard cannot tie to an application is refused while an allow
// or deny list is set, with how to aim so that it can.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "computer/audit.h"
#include "computer/confirm.h"
#include "computer/platform.h"
#include "computer/policy.h"
#include "computer/state.h"
#include "mcpserver/server.h"

namespace oxel::computer {

/// Judges calls against one policy. Thread-safe: it only reads the policy,
/// the store and the platform's observing operations.
class Guard {
 public:
  /// The platform and the store must outlive the guard; calls are recorded
  /// in the audit log when there is one.
  Guard(Policy policy, Platform& p, const StateStore& store,
        std::shared_ptr<AuditLog> audit = nullptr);

  /// Whether the tool is offered at all: read-only hides the acting tools.
  bool offers(const mcp::Tool& tool) const;

  /// What admitting a call found: whether it acts, and on which
  /// application when that is known.
  struct Verdict {
    bool acting = false;
    std::optional<AppInfo> app;
    bool confirm = false;  // the user's yes is needed first
  };

  /// The verdict when the call may run; else why not, of kind kRefused,
  /// naming the rule. Arguments it cannot read are left to the tool to
  /// refuse.
  Result<Verdict> admit(const Context& ctx, const mcp::Tool& tool, std::string_view args) const;

  /// The call judged, run by `run` when admitted, and recorded. An action
  /// that needs the user's yes first asks for it through the client, or is
  /// refused where the client cannot be asked (computer/confirm.h). An
  /// acting call does not run while the audit log cannot be written, and
  /// a call whose line could not be written answers with an error.
  mcp::AskingResult call(const Context& ctx, const mcp::Tool& tool, std::string_view args,
                         const mcp::Handler& run, const mcp::CallInputs& inputs) const;

 private:
  Policy policy_;
  Platform& p_;
  const StateStore& store_;
  std::shared_ptr<AuditLog> audit_;
  std::optional<Confirmer> confirmer_;
};

/// The tool with its handler run only when the guard admits the call.
mcp::Tool guarded(mcp::Tool tool, std::shared_ptr<const Guard> guard);

}  // namespace oxel::computer
