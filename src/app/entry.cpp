#include "app/entry.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "app/backend.h"
#include "app/image_options.h"
#include "app/policy_options.h"
#include "computer/platform.h"
#include "computer/tools.h"
#include "base/format.h"
#include "mcpserver/http.h"
#include "mcpserver/serveargs.h"
#include "mcpserver/stdio.h"
#include "base/stopsignals.h"
#include "base/sysio.h"

#ifndef OXEL_VERSION
#error "OXEL_VERSION comes from the build (the top-level CMakeLists.txt)"
#endif

namespace oxel::app {

const std::string kVersion = OXEL_VERSION;

namespace {

std::string usageLine() { return cat("Usage of ", kServerName, ":\n"); }

}  // namespace

FlagOutcome parseStdioFlags(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg.size() < 2 || arg[0] != '-') break;  // first non-option, or "-"
    size_t dashes = arg[1] == '-' ? 2 : 1;
    if (arg == "--") break;
    std::string_view name = std::string_view(arg).substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return {2, cat("bad flag syntax: ", arg, "\n", usageLine())};
    }
    name = name.substr(0, name.find('='));
    if (name == "h" || name == "help") return {0, usageLine()};
    return {2, cat("flag provided but not defined: -", name, "\n",
                   usageLine())};
  }
  return {};
}

DesktopFlag takeDesktopFlag(std::vector<std::string>& args, size_t from, bool anywhere) {
  constexpr std::string_view kName = "virtual-desktop";
  DesktopFlag out;
  for (size_t i = from; i < args.size();) {
    const std::string& arg = args[i];
    const bool option = arg.size() >= 2 && arg[0] == '-' && arg != "--";
    if (!option && !anywhere) break;
    std::string_view name = arg;
    name.remove_prefix(name.starts_with("--") ? 2 : name.starts_with("-") ? 1 : 0);
    const size_t eq = name.find('=');
    if (!option || name.substr(0, eq) != kName) {
      ++i;
      continue;
    }
    out.asked = true;
    out.size = eq == std::string_view::npos ? std::nullopt
                                            : std::optional(std::string(name.substr(eq + 1)));
    args.erase(args.begin() + ptrdiff_t(i));
  }
  return out;
}

std::unique_ptr<mcp::Server> newServer(BackEnd& backEnd,
                                       const computer::ImageLimits& images,
                                       const computer::Policy& policy,
                                       std::shared_ptr<computer::AuditLog> audit) {
  auto server = std::make_unique<mcp::Server>(std::string(kServerName),
                                              kVersion);
  computer::registerComputerTools(
      *server, backEnd.desktop(),
      computer::ToolEnv{.appNameHint = std::string(backEnd.appNameHint()),
                        .images = images,
                        .policy = policy,
                        .audit = std::move(audit)});
  return server;
}

std::string fatalLine(const Error& e) {
  return cat(kServerName, ": ", e.message(), "\n");
}

bool stopServing(const Context& root, const mcp::Server* server,
                 Clock::duration bound) {
  const auto until = Clock::now() + bound;
  root.cancel();
  return server == nullptr || server->waitIdle(until);
}

namespace {

// How long a stop request waits for the running calls to clean up.
constexpr auto kStopWait = std::chrono::seconds(5);

// What the stop handler shares with the serving thread: the root context
// every call derives from and the server whose calls it waits for. The
// handler keeps it alive, so a request that arrives while main returns
// finds it intact.
class Stopper {
 public:
  const Context& root() const { return root_; }

  /// A new server over a new back end; the stopper keeps both, and waits
  /// for the server's calls.
  const mcp::Server& serve(BackEndFactory make) {
    std::lock_guard lock(mu_);
    backEnd_ = make();
    server_ = newServer(*backEnd_, images_, policy_, audit_);
    return *server_;
  }

  /// The screenshot limits the server will apply.
  void limitImages(const computer::ImageLimits& images) { images_ = images; }

  /// The user's rules the server will apply, and the audit log it writes.
  void guard(computer::Policy policy, std::shared_ptr<computer::AuditLog> audit) {
    policy_ = std::move(policy);
    audit_ = std::move(audit);
  }

  /// The desktop made for the program: it ends last, after the back end.
  void own(std::unique_ptr<OwnDesktop> desktop) {
    std::lock_guard lock(mu_);
    desktop_ = std::move(desktop);
  }

  void stop() {
    requested_ = true;
    std::lock_guard lock(mu_);
    (void)stopServing(root_, server_.get(), kStopWait);
    // What the back end keeps running ends too (an interpreter start under
    // way holds a script file of its own; the clipboard owner its thread).
    if (backEnd_) backEnd_->shutdown();
    if (desktop_) desktop_->end();
  }

  /// At the normal end: the back end's interpreters end with the program.
  void finish() {
    std::lock_guard lock(mu_);
    if (backEnd_) backEnd_->shutdown();
    if (desktop_) desktop_->end();
  }

  /// After serving returned: when a stop request ended it, the stop handler
  /// ends the process by its signal; this thread must not end it first
  /// with status 0.
  void awaitStopHandler() const {
    if (!requested_) return;
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }

 private:
  Context root_ = Context::background().withCancel();
  std::atomic<bool> requested_{false};
  std::mutex mu_;
  std::unique_ptr<BackEnd> backEnd_;
  std::unique_ptr<mcp::Server> server_;
  computer::ImageLimits images_;
  computer::Policy policy_;
  std::shared_ptr<computer::AuditLog> audit_;
  std::unique_ptr<OwnDesktop> desktop_;
};

[[noreturn]] void fatal(const Error& e) {
  sysio::writeStderr(fatalLine(e));
  std::_Exit(1);  // at once: no clean-up runs
}

// The option's value refused as the flag parser refuses one.
std::string badDesktopSize(const DesktopFlag& flag, const Error& e) {
  return cat("invalid value ", quote(flag.size.value_or("")), " for flag -virtual-desktop: ",
             e.message(), "\n", usageLine());
}

// Starts the desktop asked for, if any, before the back end exists: the
// back end and every program it starts find it through the environment.
// A desktop that dies under the program ends the program.
void startOwnDesktop(Stopper& stop, const std::optional<OwnDesktopOffer>& own,
                     const DesktopFlag& flag) {
  if (!flag.asked) return;
  auto desktop = own->start(flag.size, [&stop](const Error& e) {
    stop.stop();
    fatal(e);
  });
  if (!desktop) fatal(desktop.error());
  stop.own(std::move(*desktop));
}

int runStdio(Stopper& stop, BackEndFactory make, const std::vector<std::string>& args,
             const std::optional<OwnDesktopOffer>& own, const DesktopFlag& desktop) {
  FlagOutcome flags = parseStdioFlags(args);
  if (!flags.stderrText.empty()) sysio::writeStderr(flags.stderrText);
  if (flags.exitCode) return *flags.exitCode;
  if (desktop.asked) {
    if (auto st = own->checkSize(desktop.size); !st) {
      sysio::writeStderr(badDesktopSize(desktop, st.error()));
      return 2;
    }
  }
  startOwnDesktop(stop, own, desktop);
  const mcp::Server& server = stop.serve(make);
  // Calls are serial here: at the end of input none is running, and the
  // normal return is the whole clean-up.
  auto st = mcp::ServeStdio(server, stop.root());
  stop.awaitStopHandler();
  stop.finish();
  if (!st) fatal(st.error());
  return 0;
}

int runServe(Stopper& stop, BackEndFactory make, const std::vector<std::string>& args,
             const std::optional<OwnDesktopOffer>& own, const DesktopFlag& desktop) {
  Result<mcp::ServeArgs> opts = mcp::ParseServeArgs(
      std::vector<std::string>(args.begin() + 1, args.end()), kDefaultAddr);
  if (!opts) fatal(opts.error());
  if (desktop.asked) {
    if (auto st = own->checkSize(desktop.size); !st) {
      fatal(Error(cat("-virtual-desktop ", quote(desktop.size.value_or("")), "：",
                      st.error().message())));
    }
  }
  startOwnDesktop(stop, own, desktop);
  const mcp::Server& server = stop.serve(make);
  // Only a token we made is shown: one the operator passed stays out of logs.
  const mcp::ServeOptions show{.showToken = opts->tokenGenerated};
  auto st = mcp::ServeHTTP(server, stop.root(), opts->addr, opts->path,
                           opts->token, show);
  stop.awaitStopHandler();  // a stop request is what ended serving
  if (!st) {
    stop.finish();
    fatal(st.error());
  }
  return 0;
}

}  // namespace

int runMain(const std::vector<std::string>& args, BackEndFactory make,
            std::optional<OwnDesktopOffer> own) {
  // Before any thread starts, so that every thread inherits the blocked
  // stop signals. The handler owns the stopper for the rest of the process.
  auto stop = std::make_shared<Stopper>();
  stopsignals::install([stop] { stop->stop(); });
  std::vector<std::string> rest = args;
  const bool serve = !rest.empty() && rest[0] == "serve";
  DesktopFlag desktop;
  if (own) desktop = takeDesktopFlag(rest, serve ? 1 : 0, serve);
  // As the mode's own parser fails: serve ends as it does on a bad option,
  // the standard-stream mode with the usage status.
  auto refuse = [serve](const Error& e) {
    if (serve) fatal(e);
    sysio::writeStderr(fatalLine(e));
    return 2;
  };
  auto images = takeImageLimits(rest, serve ? 1 : 0);
  if (!images) return refuse(images.error());
  auto policy = takePolicy(rest, serve ? 1 : 0);
  if (!policy) return refuse(policy.error());
  // The log is open before anything is served: no call goes unrecorded.
  std::shared_ptr<computer::AuditLog> audit;
  if (!policy->auditLog.empty()) {
    auto file = sysio::openLog(policy->auditLog);
    if (!file) return refuse(Error::wrap(cat("--audit-log ", quote(policy->auditLog)), file.error()));
    audit = std::make_shared<computer::AuditLog>(std::move(*file), policy->auditTexts);
  }
  stop->limitImages(*images);
  stop->guard(std::move(*policy), std::move(audit));
  if (serve) return runServe(*stop, make, rest, own, desktop);
  return runStdio(*stop, make, rest, own, desktop);
}

}  // namespace oxel::app
