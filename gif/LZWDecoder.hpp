// GIF's LZW decoder: turns one frame's code stream into palette indices.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../framework/IndexedBitmap.hpp"

namespace Orvanta {

// Decodes the code stream Data (the frame's data sub-blocks joined, without their length
// bytes) with minimum code size MinCodeSize into Picture, whose size is the frame's. Rows are
// filled top to bottom, or in the four GIF interlace passes when Interlaced, so that the
// picture ends up in natural row order either way. Decoding stops when every pixel is
// written, at the end code, at the end of the data, or at the first code the table cannot
// explain (a code beyond the next free entry, or a first code that is not a pixel); pixels
// not reached keep their index. A MinCodeSize outside 2..8 decodes nothing. Returns the
// number of pixels written.
size_t DecodeLZW(const uint8_t* Data, size_t Length, int MinCodeSize, bool Interlaced,
                 TIndexedBitmap& Picture);

}  // namespace Orvanta
