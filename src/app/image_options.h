// The screenshot limits of the command line, accepted in both modes:
// --image-budget BYTES (the base64 image data of one screenshot) and
// --image-max-edge PX (either side); 0 turns a limit off.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/error.h"
#include "computer/image_budget.h"

namespace oxel::app {

/// Takes the limit options out of args from index `from` on (up to a
/// "--"), in the forms --name VALUE and --name=VALUE (one dash works too),
/// and returns the limits: the defaults where an option is absent. A bad
/// or missing value fails with a message naming the option.
Result<computer::ImageLimits> takeImageLimits(std::vector<std::string>& args,
                                              size_t from);

}  // namespace oxel::app
