// The desktop the program drives, as the build chose it: the file linked
// into each program (backend-*.cpp) says which back end it makes.
#pragma once

#include <memory>

#include "computer/platform.h"

namespace oxel::computer {

/// A back end with its lifetime: what the tools call, and what ends with
/// the program.
class BackEnd {
 public:
  virtual ~BackEnd() = default;
  virtual platform& desktop() = 0;
  /// For the program's end (end of input, or a stop request after the
  /// running calls have cleaned up): ends what the back end keeps running
  /// (interpreters, the clipboard's owner). Later calls still work.
  virtual void shutdown() = 0;
};

/// Makes the program's back end.
using BackEndFactory = std::unique_ptr<BackEnd> (*)();

/// The back end of this program (defined by its backend-*.cpp).
std::unique_ptr<BackEnd> newProgramBackEnd();

}  // namespace oxel::computer
