// A minimal PNG encoder for the fake captures: a 1-bit grey image in
// uncompressed deflate blocks, so a capture is a real, decodable PNG.
#pragma once

#include <cstdint>
#include <string>

namespace fakeps {

/// The bytes of a w x h PNG with a diagonal stripe pattern.
std::string makePng(uint32_t w, uint32_t h);

}  // namespace fakeps
