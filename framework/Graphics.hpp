// Colours (and, in the image library, bitmaps and canvases).
#pragma once

#include <cstdint>

namespace Orvanta {

// Red in the low byte, then green, then blue; a set high byte marks a system colour.
using TColor = int32_t;
// "No colour": components write no colour attribute for it.
constexpr TColor clNone = 0x1FFFFFFF;

constexpr TColor RGB(uint8_t Red, uint8_t Green, uint8_t Blue) {
  return static_cast<TColor>(Red | (Green << 8) | (Blue << 16));
}

}  // namespace Orvanta
