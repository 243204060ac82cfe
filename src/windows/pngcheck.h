// The check a capture's bytes pass before they are returned as an image:
// whatever the script left in the file must at least begin like a PNG.
#pragma once

#include <string_view>

#include "base/error.h"

namespace oxel::computer {

/// Succeeds when the bytes start with the PNG signature followed by a
/// well-formed IHDR chunk: length 13, width and height 1..2^31-1, a bit
/// depth allowed for the colour type, compression 0, filter 0, interlace 0
/// or 1. Fails with what is wrong otherwise. The rest of the image is not
/// decoded.
Status checkPng(std::string_view bytes);

}  // namespace oxel::computer
