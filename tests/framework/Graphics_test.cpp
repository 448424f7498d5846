#include "framework/Graphics.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "framework/SysUtils.hpp"

using namespace Orvanta;

namespace {

// Rows are top-down, and each pixel's bytes in memory are blue, green, red, unused: the layout
// the GIF writer and a Cairo RGB24 surface read.
TEST(TBitmap, ScanLinesHoldTopDownBlueGreenRedPixels) {
  TBitmap Bitmap(3, 2);
  Bitmap.SetPixel(2, 1, RGB(0x11, 0x22, 0x33));
  const auto* Row = reinterpret_cast<const uint8_t*>(Bitmap.ScanLine(1));
  EXPECT_EQ(Row[8], 0x33);
  EXPECT_EQ(Row[9], 0x22);
  EXPECT_EQ(Row[10], 0x11);
  EXPECT_EQ(Bitmap.ScanLine(1) - Bitmap.ScanLine(0), 3);
  EXPECT_EQ(Bitmap.Pixel(2, 1), RGB(0x11, 0x22, 0x33));
  Bitmap.ScanLine(0)[0] = 0xFF0000FF;  // the unused byte is not part of the colour
  EXPECT_EQ(Bitmap.Pixel(0, 0), RGB(0, 0, 0xFF));
  EXPECT_EQ(Bitmap.Pixel(3, 0), clNone);
  EXPECT_THROW(Bitmap.ScanLine(2), Exception);
  EXPECT_THROW(Bitmap.ScanLine(-1), Exception);
}

TEST(TBitmap, ResizeKeepsTheSharedPartAndBlackensTheRest) {
  TBitmap Bitmap(2, 2);
  Bitmap.Fill(RGB(1, 2, 3));
  Bitmap.SetSize(3, 1);
  EXPECT_EQ(Bitmap.Width(), 3);
  EXPECT_EQ(Bitmap.Height(), 1);
  EXPECT_EQ(Bitmap.Pixel(1, 0), RGB(1, 2, 3));
  EXPECT_EQ(Bitmap.Pixel(2, 0), RGB(0, 0, 0));
  Bitmap.SetSize(-4, 5);
  EXPECT_TRUE(Bitmap.Empty());
  EXPECT_EQ(Bitmap.Height(), 5);
}

TEST(TBitmap, AssignCopiesSizeAndPixels) {
  TBitmap Source(2, 1), Copy;
  Source.SetPixel(1, 0, RGB(9, 8, 7));
  Copy.Assign(&Source);
  Source.SetPixel(1, 0, RGB(0, 0, 0));
  EXPECT_EQ(Copy.Width(), 2);
  EXPECT_EQ(Copy.Pixel(1, 0), RGB(9, 8, 7));
  TPersistent Other;
  EXPECT_THROW(Copy.Assign(&Other), EConvertError);
}

}  // namespace
