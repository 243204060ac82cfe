// The rules a user sets on what the agent may do: which applications it
// may observe or act on, whether it may act at all, which actions need the
// user's yes, and a file whose presence pauses every action. Read from
// the command line and from a policy file; applied by the guard.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "computer/platform.h"

namespace oxel::computer {

struct Policy {
  std::vector<std::string> allowApps;  // empty: every application
  std::vector<std::string> denyApps;
  std::vector<std::string> confirmApps;
  bool confirmAll = false;
  bool readOnly = false;
  std::string pauseFile;  // empty: no pause switch
  std::string auditLog;   // empty: no audit log
  bool auditTexts = false;  // the log keeps typed texts, not digests

  /// Whether any rule or the audit log is set; without one every tool runs
  /// as it always did.
  bool any() const;

  /// Whether the allow or deny list is set: then every call that names an
  /// application, or acts where one may be, is judged by it.
  bool judgesApps() const;

  /// The rule that keeps the agent from `app`, as the refusal's text
  /// (naming the option), or none when the lists allow it.
  std::optional<std::string> appRefusal(const AppInfo& app) const;

  /// Whether an action on `app` (null: on no application, as a clipboard
  /// write) needs the user's yes.
  bool needsConfirmation(const AppInfo* app) const;

  /// Adds another policy's rules: lists joined, switches or-ed, the other's
  /// pause file and audit log where it names them.
  void add(const Policy& other);
};

/// A refusal by a rule: "策略拒绝：" and why, of kind kRefused.
Error policyRefusal(std::string_view why);

/// Whether a rule's application name is the application: its name or
/// bundle id, without regard to case, a trailing ".exe" on either side
/// ignored.
bool namesApp(std::string_view rule, const AppInfo& app);

/// The argument of a tool that carries a free text the user may not want
/// kept or may want to see before it goes: what is typed, written or put on
/// the clipboard ("text", "value"); empty for the other tools.
std::string_view freeTextArgument(std::string_view tool);

/// A comma-separated list of names, blanks around each dropped; an empty
/// name fails.
Result<std::vector<std::string>> appList(std::string_view option, std::string_view text);

/// The policy of a policy file's JSON text: an object with the members
/// allow_apps, deny_apps, confirm_apps (arrays of names), confirm_all,
/// read_only, audit_texts (booleans), pause_file and audit_log (paths),
/// each optional. Any other
/// member, or one of the wrong type, fails: a misspelt rule must not be
/// dropped without a word.
Result<Policy> policyFromJson(std::string_view text);

}  // namespace oxel::computer
