// How the AT-SPI walks fetch the children of an element (atspi.h).
#pragma once

namespace oxel::computer::atspi {

/// All children asked for at once (one wait per element, the default), or
/// one after another through libatspi, as libatspi alone would. Both give
/// the same elements in the same order; the second stays to check the
/// first against, and is what the first falls back on where libatspi
/// lacks the helper it needs.
enum class Fetch { kTogether, kOneByOne };

}  // namespace oxel::computer::atspi
