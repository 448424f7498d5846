/*
 * Keeps a bitmap's pixels in one calloc'd block of Width x Height values, freed with std::free and
 * null when the picture is empty. SetSize and Assign build the new block before dropping the old,
 * so std::bad_alloc leaves the bitmap unchanged. Pixel and SetPixel check bounds before reaching
 * rows through ScanLine.
 */
#include "Graphics.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "SysUtils.hpp"

namespace Orvanta {

TBitmap::~TBitmap() = default;

void TBitmap::TFreePixels::operator()(TPixel* Pixels) const {
  std::free(Pixels);
}

TBitmap::TPixels TBitmap::ZeroedPixels(size_t Count) {
  if (Count == 0) return nullptr;
  auto* Pixels = static_cast<TPixel*>(std::calloc(Count, sizeof(TPixel)));
  if (Pixels == nullptr) throw std::bad_alloc();
  return TPixels(Pixels);
}

void TBitmap::SetSize(int AWidth, int AHeight) {
  AWidth = std::max(AWidth, 0);
  AHeight = std::max(AHeight, 0);
  if (AWidth == FWidth && AHeight == FHeight) return;
  TPixels Pixels = ZeroedPixels(static_cast<size_t>(AWidth) * static_cast<size_t>(AHeight));
  const int KeepWidth = std::min(AWidth, FWidth);
  const int KeepHeight = std::min(AHeight, FHeight);
  // Rows are copied one by one because the row length changes: 4x3 to 2x5 copies 2 pixels of each
  // of 3 rows, leaving rows 3 and 4 black. KeepWidth > 0 skips null blocks.
  for (int Y = 0; KeepWidth > 0 && Y < KeepHeight; ++Y) {
    std::memcpy(Pixels.get() + static_cast<size_t>(Y) * static_cast<size_t>(AWidth),
                FPixels.get() + static_cast<size_t>(Y) * static_cast<size_t>(FWidth),
                static_cast<size_t>(KeepWidth) * sizeof(TPixel));
  }
  FPixels.swap(Pixels);
  FWidth = AWidth;
  FHeight = AHeight;
}

const TPixel* TBitmap::ScanLine(int Y) const {
  if (Y < 0 || Y >= FHeight) throw Exception("Scan line index out of range");
  return FPixels.get() + static_cast<size_t>(Y) * static_cast<size_t>(FWidth);
}

TPixel* TBitmap::ScanLine(int Y) {
  // Shares the const version's bounds check; casting const away is sound because this object is
  // not const.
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
  std::fill_n(FPixels.get(), static_cast<size_t>(FWidth) * static_cast<size_t>(FHeight),
              PixelOf(Color));
}

void TBitmap::Assign(const TPersistent* Source) {
  if (const auto* Other = dynamic_cast<const TBitmap*>(Source)) {
    if (Other == this) return;
    const size_t Count = static_cast<size_t>(Other->FWidth) * static_cast<size_t>(Other->FHeight);
    TPixels Pixels = ZeroedPixels(Count);
    // An empty source has a null block, so pixels are copied only when Count is positive.
    if (Count > 0) std::memcpy(Pixels.get(), Other->FPixels.get(), Count * sizeof(TPixel));
    FPixels = std::move(Pixels);
    FWidth = Other->FWidth;
    FHeight = Other->FHeight;
    return;
  }
  TPersistent::Assign(Source);
}

}  // namespace Orvanta
