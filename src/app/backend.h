// The desktop the program drives, as the build chose it: the file linked
// into each program (backend-*.cpp) says which back end it makes.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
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

/// A desktop the program made for itself (--virtual-desktop); it ends,
/// with everything started inside it, by end() or with the object.
class OwnDesktop {
 public:
  virtual ~OwnDesktop() = default;
  virtual void end() = 0;
};

/// Called once, from a thread of the desktop's own, when the desktop ended
/// by itself (its X server died): the program cannot serve on.
using DesktopLostFn = std::function<void(const Error&)>;

/// How a program makes its own desktop, where its back end can.
struct OwnDesktopOffer {
  /// Checks a size ("WxH"; nothing for the default size); the message of
  /// a bad one.
  Status (*checkSize)(const std::optional<std::string>& size);
  /// Starts the desktop and points the program's environment at it, so
  /// that the back end and what it starts run there.
  Result<std::unique_ptr<OwnDesktop>> (*start)(const std::optional<std::string>& size,
                                               DesktopLostFn onLost);
};

/// This program's offer (defined by its backend-*.cpp); nothing where the
/// back end has no desktop of its own to make.
std::optional<OwnDesktopOffer> programOwnDesktop();

}  // namespace oxel::app
