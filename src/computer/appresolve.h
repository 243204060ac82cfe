// Three small decisions the handlers share: which running application the
// agent means, whether a value write took effect, and whether an
// application is a terminal (typed into, never written to).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "computer/platform.h"
#include "base/context.h"
#include "base/error.h"

namespace oxel::computer {

/// The application for an argument: empty = frontmost; a whole-text integer
/// = process id; else a name or bundle id, exact (case-insensitive) before
/// a single partial match.
Result<AppInfo> resolveApp(const Context& ctx, Platform& p,
                           std::string_view app);

/// Judges a write by what the element read back: true confirmed, false
/// unconfirmed (nothing read back, or an empty text for a non-empty
/// write: a write-only element), an error when the value read back
/// differs from the one written (blanks around it and numeric form aside).
Result<bool> verifySetValue(std::string_view written,
                            const std::optional<std::string>& readBack);

/// Whether the application is a terminal, by bundle id or by name.
bool isTerminalApp(std::string_view name, std::string_view bundleID);

}  // namespace oxel::computer
