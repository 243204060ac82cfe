// The CLIPBOARD selection: reading it from whoever owns it, and owning it
// for the program's lifetime once the agent has set it. Also the Latin-1
// conversions of the X STRING type, which selections and window titles
// share.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "linux/xconn.h"

namespace oxel::computer::x11 {

/// Latin-1 bytes (the X STRING type) as UTF-8.
std::string latin1ToUtf8(std::string_view latin1);

/// UTF-8 as Latin-1, or nothing when a character is beyond U+00FF or the
/// text is not valid UTF-8.
std::optional<std::string> utf8ToLatin1(std::string_view utf8);

/// Owns CLIPBOARD from a thread with its own X connection and serves the
/// text to every application that asks (as UTF-8 or, when it fits,
/// Latin-1; large texts incrementally), until destroyed or until another
/// program takes the clipboard. Destroying it gives the clipboard up.
class ClipboardOwner {
 public:
  /// Opens the connection and the window, and starts the thread.
  static Result<std::unique_ptr<ClipboardOwner>> start();
  ~ClipboardOwner();
  ClipboardOwner(const ClipboardOwner&) = delete;
  ClipboardOwner& operator=(const ClipboardOwner&) = delete;

  /// Takes the clipboard with this text; returns once the X server names
  /// this owner as the clipboard's owner, or fails when it does not.
  Status set(const Context& ctx, std::string text);

  struct Impl;

 private:
  explicit ClipboardOwner(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

/// The text of CLIPBOARD, read on the connection as UTF-8 (else Latin-1);
/// "" when nobody owns it or the owner has no text. Waits for the owner at
/// most two seconds of silence, kClipboardReadLimit in all, and not past
/// the context; reads at most kMaxClipboardBytes (kTooLarge past it).
Result<std::string> readClipboard(const Context& ctx, const Connection& c);

}  // namespace oxel::computer::x11
