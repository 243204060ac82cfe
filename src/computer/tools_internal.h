// The tool builders of the catalogue, one per tool, shared between the
// handler files and the registration; not for use outside the tool layer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "computer/args.h"
#include "computer/platform.h"
#include "computer/targeting.h"
#include "computer/state.h"
#include "computer/tools.h"
#include "mcpserver/server.h"

namespace oxel::computer::tools {

/// The platform, store, pauses, timer and texts one registration binds to.
struct Bound {
  Platform* p;
  StateStore* store;
  Sleeper sleep;
  Waiter wait;
  std::string appNameHint;
  ImageLimits images;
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

/// Decodes a record that has `void read(ArgReader&)` and `Status check()`,
/// the refusals that do not depend on the desktop, run before any
/// operation.
template <class Rec>
Result<Rec> decodeChecked(std::string_view raw) {
  auto rec = decodeArgs<Rec>(raw);
  if (!rec) return rec;
  if (auto st = rec->check(); !st) return std::unexpected(st.error());
  return rec;
}

/// The element a snapshot target names, as a back end finds it again.
ElementRef elementRef(const Target& t);

/// A back end's error with the advice a tool gives: a changed element
/// tells the agent to observe again.
Error advised(const Error& e);

/// The centre of a snapshot target's element, found again.
Result<Point> locate(const Context& ctx, Platform& p, const Target& t);

/// Brings the application to the front (or starts it); a failure says
/// how the agent names applications.
Status activate(const Context& ctx, const Bound& b, std::string_view name);

}  // namespace oxel::computer::tools
