// The tool builders of the catalogue, one per tool, shared between the
// handler files and the registration; not for use outside the tool layer.
#pragma once

#include <cstdint>

#include "computer/platform.h"
#include "computer/state.h"
#include "computer/tools.h"
#include "mcpserver/server.h"

namespace oxel::computer::tools {

/// The platform, store, pauses and timer one registration binds to.
struct Bound {
  platform* p;
  StateStore* store;
  Sleeper sleep;
  Waiter wait;
};

mcp::Tool listDisplays(const Bound& b);
mcp::Tool listApps(const Bound& b);
mcp::Tool getAppState(const Bound& b);
mcp::Tool screenshot(const Bound& b);
mcp::Tool screenSize(const Bound& b);
mcp::Tool click(const Bound& b);
mcp::Tool type(const Bound& b);
mcp::Tool setValue(const Bound& b);
mcp::Tool key(const Bound& b);
mcp::Tool drag(const Bound& b);
mcp::Tool scroll(const Bound& b);
mcp::Tool activateApp(const Bound& b);
mcp::Tool clipboard(const Bound& b);
mcp::Tool wait(const Bound& b);

/// The error as a handler result.
inline mcp::ToolResult failed(const Error& e) { return std::unexpected(e); }

}  // namespace oxel::computer::tools
