// Colours and bitmaps: the pixels of a picture, kept in the core so that the GIF codec links
// nothing else. Drawing on a bitmap (TCanvas, through Cairo) belongs to the image library.
#pragma once

#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "Classes.hpp"

namespace Orvanta {

// Red in the low byte, then green, then blue; a set high byte marks a system colour.
using TColor = int32_t;
// "No colour": components write no colour attribute for it.
constexpr TColor clNone = 0x1FFFFFFF;

constexpr TColor RGB(uint8_t Red, uint8_t Green, uint8_t Blue) {
  return static_cast<TColor>(Red | (Green << 8) | (Blue << 16));
}

// One pixel of a 32-bit bitmap: 0x00RRGGBB, so that in memory (little-endian) its bytes are
// blue, green, red and an unused byte, the order of a 32-bit device-independent bitmap and of
// Cairo's RGB24 surfaces. The unused byte is ignored by every reader of the pixels.
using TPixel = uint32_t;
static_assert(std::endian::native == std::endian::little,
              "TPixel's byte order (blue, green, red, unused) assumes a little-endian machine");

// The pixel of a colour value (red in the low byte) and back; the high byte is dropped.
constexpr TPixel PixelOf(TColor Color) {
  auto C = static_cast<uint32_t>(Color);
  return ((C & 0xFF) << 16) | (C & 0xFF00) | ((C >> 16) & 0xFF);
}
constexpr TColor ColorOf(TPixel Pixel) {
  return RGB(static_cast<uint8_t>(Pixel >> 16), static_cast<uint8_t>(Pixel >> 8),
             static_cast<uint8_t>(Pixel));
}

class TCanvas;  // drawing on a bitmap; part of the image library (Orvanta::Images)

// A picture of Width x Height 32-bit pixels, rows top-down, each row Width pixels with no
// padding. A new bitmap is empty (0 x 0).
class TBitmap : public TPersistent {
 public:
  TBitmap() = default;
  TBitmap(int AWidth, int AHeight) { SetSize(AWidth, AHeight); }
  ~TBitmap() override;

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  // Resizes the picture; the part the old and the new size share keeps its pixels, the rest
  // is black. A negative size counts as 0.
  void SetSize(int AWidth, int AHeight);
  void SetWidth(int AWidth) { SetSize(AWidth, FHeight); }
  void SetHeight(int AHeight) { SetSize(FWidth, AHeight); }
  bool Empty() const { return FWidth == 0 || FHeight == 0; }

  // The pixels of row Y (0 = top), Width() of them; valid until the next SetSize. Raises
  // Exception ("Scan line index out of range") when Y is outside 0..Height()-1.
  TPixel* ScanLine(int Y);
  const TPixel* ScanLine(int Y) const;

  // Single pixels, as colour values (red in the low byte); outside the picture Pixel gives
  // clNone and SetPixel does nothing.
  TColor Pixel(int X, int Y) const;
  void SetPixel(int X, int Y, TColor Color);
  // Sets every pixel to Color.
  void Fill(TColor Color);

  // Copies size and pixels of another TBitmap.
  void Assign(const TPersistent* Source) override;

  // The canvas that draws on these pixels, created on first use and freed with the bitmap.
  // It is defined by the image library, so that only programs that draw load Cairo.
  TCanvas* Canvas();

 private:
  // Pixels live in memory from calloc: a large new picture costs no pass that writes zeros,
  // since fresh pages already read as zero, and pages never drawn on are never touched.
  struct TFreePixels {
    void operator()(TPixel* Pixels) const;
  };
  using TPixels = std::unique_ptr<TPixel[], TFreePixels>;
  static TPixels ZeroedPixels(size_t Count);

  int FWidth = 0;
  int FHeight = 0;
  TPixels FPixels;
  // The bitmap's canvas, held through its TObject base so that the core can free it without
  // knowing the image library's class.
  std::unique_ptr<TObject> FCanvas;
  friend class TCanvas;
};

}  // namespace Orvanta
