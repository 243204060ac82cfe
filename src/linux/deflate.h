// A fast deflate (RFC 1951) for the filtered rows of a screen capture.
// Screens repeat along rows (runs of one colour), down columns (rows like
// the one above) and here and there (glyphs of text): the encoder looks
// exactly there — the previous byte, the previous pixel, the same place a
// row up, and one hashed earlier position — takes the longest match
// greedily, and codes each block with its own Huffman tables. Strips of
// rows are encoded on several threads and their bit streams joined, so a
// capture costs a fraction of a general-purpose deflate's time at a size
// close to zlib's fastest level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace oxel::computer {

/// Writes row `index` (rowBytes bytes) into `out`; called once per row,
/// in order within each strip, from the thread that encodes the strip.
using RowSource = std::function<void(size_t index, uint8_t* out)>;

/// The raw deflate stream (no zlib wrapper) of `rows` rows of `rowBytes`
/// bytes each, produced by `source` into `buffer` (rows * rowBytes bytes,
/// which ends up holding the data), on at most `threads` threads.
std::vector<uint8_t> deflateRows(size_t rows, size_t rowBytes,
                                 const RowSource& source,
                                 std::vector<uint8_t>& buffer, unsigned threads);

}  // namespace oxel::computer
