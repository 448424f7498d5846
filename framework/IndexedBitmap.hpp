// The 8-bit indexed and 1-bit forms of a picture that the GIF classes work with: a decoded GIF
// frame keeps its palette indices (so that the colours are exactly the file's), and its
// transparency as a mask. Both turn into 32-bit TBitmap pixels where a picture is shown.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "Graphics.hpp"

namespace Orvanta {

// 256 colours as 32-bit pixels; entries a table does not define are black.
using TPalette = std::array<TPixel, 256>;

// A picture of Width x Height palette indices, rows top-down with no padding, and the palette
// the indices refer to. A new picture is empty.
class TIndexedBitmap {
 public:
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  // Resizes to AWidth x AHeight, every index 0; the palette is kept.
  void SetSize(int AWidth, int AHeight);

  uint8_t* ScanLine(int Y) { return FIndices.data() + static_cast<size_t>(Y) * FWidth; }
  const uint8_t* ScanLine(int Y) const { return FIndices.data() + static_cast<size_t>(Y) * FWidth; }
  uint8_t* Indices() { return FIndices.data(); }
  const uint8_t* Indices() const { return FIndices.data(); }

  TPalette Palette{};

  // The colour of every pixel, written into Target (resized to this picture's size).
  void ToBitmap(TBitmap& Target) const;

 private:
  int FWidth = 0;
  int FHeight = 0;
  std::vector<uint8_t> FIndices;
};

// A 1-bit picture: rows of ((Width + 31) / 32) * 4 bytes, the leftmost pixel in the most
// significant bit of a byte. A new mask is empty.
class TMaskBitmap {
 public:
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  int RowBytes() const { return FRowBytes; }
  bool Empty() const { return FWidth == 0 || FHeight == 0; }
  // Resizes to AWidth x AHeight with every bit set to Value.
  void SetSize(int AWidth, int AHeight, bool Value = false);

  uint8_t* ScanLine(int Y) { return FBits.data() + static_cast<size_t>(Y) * FRowBytes; }
  const uint8_t* ScanLine(int Y) const { return FBits.data() + static_cast<size_t>(Y) * FRowBytes; }
  bool Bit(int X, int Y) const { return (ScanLine(Y)[X >> 3] >> (7 - (X & 7))) & 1; }
  void SetBit(int X, int Y, bool Value) {
    uint8_t& Byte = ScanLine(Y)[X >> 3];
    const auto Bit = static_cast<uint8_t>(0x80 >> (X & 7));
    Byte = Value ? static_cast<uint8_t>(Byte | Bit) : static_cast<uint8_t>(Byte & ~Bit);
  }

 private:
  int FWidth = 0;
  int FHeight = 0;
  int FRowBytes = 0;
  std::vector<uint8_t> FBits;
};

}  // namespace Orvanta
