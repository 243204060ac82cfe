// The CLIPBOARD selection: reading it from whoever owns it, and owning it
// for the program's lifetime once the agent has set it.
#pragma once

namespace oxel::computer::x11 {

/// Owns CLIPBOARD from a thread with its own X connection and serves the
/// text to every application that asks, until destroyed.
class ClipboardOwner {
 public:
  virtual ~ClipboardOwner() = default;
};

}  // namespace oxel::computer::x11
