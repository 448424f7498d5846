#include "Graphics.hpp"

#include <algorithm>
#include <cstring>

#include "SysUtils.hpp"

namespace Orvanta {

TBitmap::~TBitmap() = default;

void TBitmap::SetSize(int AWidth, int AHeight) {
  AWidth = std::max(AWidth, 0);
  AHeight = std::max(AHeight, 0);
  if (AWidth == FWidth && AHeight == FHeight) return;
  std::vector<TPixel> Pixels(static_cast<size_t>(AWidth) * static_cast<size_t>(AHeight), 0);
  const int KeepWidth = std::min(AWidth, FWidth);
  const int KeepHeight = std::min(AHeight, FHeight);
  for (int Y = 0; KeepWidth > 0 && Y < KeepHeight; ++Y) {
    std::memcpy(Pixels.data() + static_cast<size_t>(Y) * static_cast<size_t>(AWidth),
                FPixels.data() + static_cast<size_t>(Y) * static_cast<size_t>(FWidth),
                static_cast<size_t>(KeepWidth) * sizeof(TPixel));
  }
  FPixels.swap(Pixels);
  FWidth = AWidth;
  FHeight = AHeight;
}

const TPixel* TBitmap::ScanLine(int Y) const {
  if (Y < 0 || Y >= FHeight) throw Exception("Scan line index out of range");
  return FPixels.data() + static_cast<size_t>(Y) * static_cast<size_t>(FWidth);
}

TPixel* TBitmap::ScanLine(int Y) {
  return const_cast<TPixel*>(static_cast<const TBitmap*>(this)->ScanLine(Y));
}

TColor TBitmap::Pixel(int X, int Y) const {
  if (X < 0 || X >= FWidth || Y < 0 || Y >= FHeight) return clNone;
  return ColorOf(ScanLine(Y)[X]);
}

void TBitmap::SetPixel(int X, int Y, TColor Color) {
  if (X < 0 || X >= FWidth || Y < 0 || Y >= FHeight) return;
  ScanLine(Y)[X] = PixelOf(Color);
}

void TBitmap::Fill(TColor Color) {
  std::fill(FPixels.begin(), FPixels.end(), PixelOf(Color));
}

void TBitmap::Assign(const TPersistent* Source) {
  if (const auto* Other = dynamic_cast<const TBitmap*>(Source)) {
    if (Other == this) return;
    FPixels = Other->FPixels;
    FWidth = Other->FWidth;
    FHeight = Other->FHeight;
    return;
  }
  TPersistent::Assign(Source);
}

}  // namespace Orvanta
