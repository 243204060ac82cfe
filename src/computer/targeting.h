// How action tools aim: a snapshot id plus an element index, or global
// coordinates, optionally tied to the snapshot they were read from; and the
// guards that refuse a stale target with a message telling the agent why.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "computer/args.h"
#include "computer/platform.h"
#include "computer/state.h"
#include "base/context.h"
#include "base/error.h"
#include "mcpserver/json.h"

namespace oxel::computer {

/// The targeting arguments shared by click, type, set_value and scroll.
struct TargetRequest {
  std::string stateId;
  std::optional<int64_t> index;
  std::optional<int64_t> x;
  std::optional<int64_t> y;

  /// Decodes state_id, index, x and y.
  void read(ArgReader& r);

  /// Both coordinates, or the missing-coordinates error.
  Result<Point> resolveXY() const;
};

/// The schema properties state_id and index, built once.
const json::Value& targetingProps();

/// What resolveElement found: a snapshot (or none) and an element (or none).
struct Target {
  StatePtr state;
  std::shared_ptr<const Node> node;
};

/// Turns state_id + index into a snapshot element; without state_id there
/// is no element, and state_id with coordinates yields the snapshot only.
Result<Target> resolveElement(const StateStore& store, const TargetRequest& t);

/// Refuses coordinates taken from a snapshot whose window has since moved
/// or closed, or that lie in none of its windows. Runs AppWindows once.
Status validateCoordSnapshot(const Context& ctx, Platform& p,
                             const StateStore& store, const TargetRequest& t);

/// The "snapshot absent" message for an id.
Error errNoState(std::string_view stateID);

}  // namespace oxel::computer
