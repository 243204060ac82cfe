// The program entry: chooses the transport from the command line, builds
// the one server with its tools and turns failures into the fatal line.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "app/backend.h"
#include "computer/platform.h"
#include "computer/audit.h"
#include "computer/policy.h"
#include "mcpserver/server.h"

namespace oxel::app {

inline constexpr std::string_view kServerName = "oxel-computer";
inline constexpr std::string_view kDefaultAddr = "127.0.0.1:7611";

/// The version announced in "initialize"; set at build time.
extern const std::string kVersion;

/// What the option parser of the standard-stream mode decided.
struct FlagOutcome {
  std::optional<int> exitCode;  // set when the process must end now
  std::string stderrText;       // what to write to standard error first
};

/// Parses the arguments of the standard-stream mode: no options exist, so
/// only -h/-help succeed (exit 0) and every other option fails (exit 2).
FlagOutcome parseStdioFlags(const std::vector<std::string>& args);

/// What the --virtual-desktop option asked for.
struct DesktopFlag {
  bool asked = false;
  std::optional<std::string> size;  // what followed "=", if anything
};

/// Takes every --virtual-desktop[=WxH] (one or two dashes) out of the
/// options of `args` from index `from` on: up to the first argument that
/// is no option (as parseStdioFlags stops), or with `anywhere` from all of
/// them (the HTTP mode's arguments, whose parser knows no such option).
DesktopFlag takeDesktopFlag(std::vector<std::string>& args, size_t from, bool anywhere);

/// A new server named oxel-computer with the fourteen tools registered,
/// acting through the back end (which must outlive it), its screenshots
/// within the limits, its calls under the user's rules.
std::unique_ptr<mcp::Server> newServer(BackEnd& backEnd,
                                       const computer::ImageLimits& images = {},
                                       const computer::Policy& policy = {},
                                       std::shared_ptr<computer::AuditLog> audit = nullptr);

/// The fatal line for an error ("oxel-computer: <message>\n").
std::string fatalLine(const Error& e);

/// What a stop request does: ends the root context (every running call
/// kills its script and removes its files) and waits, at most `bound`,
/// until the server runs no call. True when none was left running.
bool stopServing(const Context& root, const mcp::Server* server,
                 Clock::duration bound);

/// Runs the program on its arguments (without the program name); returns
/// the exit status. A stop request from outside (stopsignals.h) ends it by
/// that request instead, once the running calls have cleaned up. The
/// back end is made by `make` once the arguments are accepted. With an
/// offer of an own desktop, --virtual-desktop[=WxH] serves inside one.
int runMain(const std::vector<std::string>& args, BackEndFactory make,
            std::optional<OwnDesktopOffer> own = std::nullopt);

}  // namespace oxel::app
