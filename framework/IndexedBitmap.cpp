/*
 * Sizes the index and mask pictures and turns indices into colours: ToBitmap resizes Target and
 * looks up each pixel's index in Palette, row by row. The mask pads every row to a whole number of
 * 32-bit words.
 */
#include "IndexedBitmap.hpp"

#include <algorithm>

namespace Orvanta {

void TIndexedBitmap::SetSize(int AWidth, int AHeight) {
  FWidth = std::max(AWidth, 0);
  FHeight = std::max(AHeight, 0);
  FIndices.assign(static_cast<size_t>(FWidth) * static_cast<size_t>(FHeight), 0);
}

void TIndexedBitmap::ToBitmap(TBitmap& Target) const {
  Target.SetSize(FWidth, FHeight);
  for (int Y = 0; Y < FHeight; ++Y) {
    const uint8_t* Row = ScanLine(Y);
    TPixel* Out = Target.ScanLine(Y);
    for (int X = 0; X < FWidth; ++X) Out[X] = Palette[Row[X]];
  }
}

void TMaskBitmap::SetSize(int AWidth, int AHeight, bool Value) {
  FWidth = std::max(AWidth, 0);
  FHeight = std::max(AHeight, 0);
  // Rounds each row up to whole 32-bit words, e.g. width 33 gives (33 + 31) / 32 * 4 = 8 bytes.
  FRowBytes = (FWidth + 31) / 32 * 4;
  FBits.assign(static_cast<size_t>(FRowBytes) * static_cast<size_t>(FHeight),
               Value ? uint8_t{0xFF} : uint8_t{0});
}

}  // namespace Orvanta
