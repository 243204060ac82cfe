#include "computer/entry.h"

#include <memory>

#include "computer/platform.h"
#include "windows/windows_platform.h"
#include "computer/tools.h"
#include "base/format.h"
#include "mcpserver/http.h"
#include "mcpserver/serveargs.h"
#include "mcpserver/stdio.h"
#include "base/sysio.h"

#ifndef OXEL_VERSION
#error "OXEL_VERSION comes from the build (the top-level CMakeLists.txt)"
#endif

namespace oxel::computer {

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

std::unique_ptr<mcp::Server> newServer() {
  auto server = std::make_unique<mcp::Server>(std::string(kServerName),
                                              kVersion);
  // The platform has no fields: one value serves every server and call.
  static windowsPlatform platform;
  registerComputerTools(*server, platform);
  return server;
}

std::string fatalLine(const Error& e) {
  return cat(kServerName, ": ", e.message(), "\n");
}

namespace {

[[noreturn]] void fatal(const Error& e) {
  sysio::writeStderr(fatalLine(e));
  std::_Exit(1);  // at once: no clean-up runs
}

int runStdio(const std::vector<std::string>& args) {
  FlagOutcome flags = parseStdioFlags(args);
  if (!flags.stderrText.empty()) sysio::writeStderr(flags.stderrText);
  if (flags.exitCode) return *flags.exitCode;
  auto server = newServer();
  if (auto st = mcp::ServeStdio(*server, Context::background()); !st) {
    fatal(st.error());
  }
  return 0;
}

int runServe(const std::vector<std::string>& args) {
  Result<mcp::ServeArgs> opts = mcp::ParseServeArgs(
      std::vector<std::string>(args.begin() + 1, args.end()), kDefaultAddr);
  if (!opts) fatal(opts.error());
  auto server = newServer();
  // Only a token we made is shown: one the operator passed stays out of logs.
  const mcp::ServeOptions show{.showToken = opts->tokenGenerated};
  if (auto st = mcp::ServeHTTP(*server, Context::background(), opts->addr,
                               opts->path, opts->token, show);
      !st) {
    fatal(st.error());
  }
  return 0;
}

}  // namespace

int runMain(const std::vector<std::string>& args) {
  if (!args.empty() && args[0] == "serve") return runServe(args);
  return runStdio(args);
}

}  // namespace oxel::computer
