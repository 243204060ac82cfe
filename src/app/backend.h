// The desktop the program drives, as the build chose it: the file linked
// into each program (backend-*.cpp) says which back end it makes.
#pragma once

#include <memory>
#include <string_view>

#include "computer/platform.h"

namespace oxel::app {

/// A back end with its lifetime: what the tools call, and what ends with
/// the program.
class BackEnd {
 public:
  virtual ~BackEnd() = default;
  virtual computer::Platform& desktop() = 0;
  /// How applications are named on this desktop, for the message of a
  /// failed activation (the tool layer's ToolEnv::appNameHint).
  virtual std::string_view appNameHint() const = 0;
  /// For the program's end (end of input, or a stop request after the
  /// running calls have cleaned up): ends what the back end keeps running
  /// (interpreters, the clipboard's owner). Later calls still work.
  virtual void shutdown() = 0;
};

/// Makes the program's back end.
using BackEndFactory = std::unique_ptr<BackEnd> (*)();

/// The back end of this program (defined by its backend-*.cpp).
std::unique_ptr<BackEnd> newProgramBackEnd();

}  // namespace oxel::app
