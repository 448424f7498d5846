// TCanvas on Cairo: exact pixels for rectangles, only the colours asked for while
// antialiasing is off (shapes and text), and drawing that follows the bitmap's resizing.
#include "images/Canvas.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "ImageKit.hpp"

using namespace Orvanta;

// Fontconfig, which Cairo asks for fonts, loses a few of its own small blocks for good; the
// leak checker of the sanitizer build is told to pass over them (only them).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

namespace {
constexpr TColor Paper = RGB(250, 250, 240);
constexpr TColor Ink = RGB(10, 20, 200);
constexpr TColor Fill = RGB(0, 160, 60);
constexpr TColor Letters = RGB(200, 30, 30);

struct TShapeCase {
  const char* Name;
  std::function<void(TCanvas&)> Draw;
};

void Prepare(TCanvas& C) {
  C.Pen.Color = Ink;
  C.Pen.Width = 3;
  C.Brush.Color = Fill;
  C.Font.Color = Letters;
  C.Font.Size = 14;
}
}  // namespace

// Every drawing operation with its default settings leaves only the paper, pen, brush and font
// colours: nothing smoothed in between, so the picture fits a GIF palette.
TEST(TCanvas, DrawsOnlyTheColoursAskedForWhileAntialiasingIsOff) {
  const TShapeCase Cases[] = {
      {"diagonal line",
       [](TCanvas& C) {
         C.MoveTo(3, 5);
         C.LineTo(90, 61);
       }},
      {"ellipse", [](TCanvas& C) { C.Ellipse(5, 5, 95, 70); }},
      {"pie", [](TCanvas& C) { C.Pie(5, 5, 95, 70, 30, 100); }},
      {"polygon",
       [](TCanvas& C) {
         C.Polygon({{2, 70}, {50, 3}, {97, 55}});
       }},
      {"polyline",
       [](TCanvas& C) {
         C.Polyline({{2, 70}, {50, 3}, {97, 55}, {10, 10}});
       }},
      {"dashed line",
       [](TCanvas& C) {
         C.Pen.Style = psDash;
         C.MoveTo(0, 0);
         C.LineTo(99, 40);
       }},
      {"text",
       [](TCanvas& C) {
         C.Brush.Style = bsClear;
         C.TextOut(4, 10, "Quasar 42 & go");
       }},
      {"bold italic text on a box",
       [](TCanvas& C) {
         C.Font.Bold = C.Font.Italic = true;
         C.TextOut(4, 30, "Wavy slant");
       }},
  };
  for (const TShapeCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TBitmap Bitmap(100, 75);
    Bitmap.Fill(Paper);
    TCanvas& C = *Bitmap.Canvas();
    Prepare(C);
    Case.Draw(C);
    const std::set<TColor> Allowed = {Paper, Ink, Fill, Letters};
    const std::set<TColor> Found = ImageKit::Colors(Bitmap);
    EXPECT_GE(Found.size(), 2u) << "nothing was drawn";
    for (TColor Color : Found) EXPECT_TRUE(Allowed.contains(Color)) << std::hex << Color;
  }
}

// The same text with antialiasing on gains blended colours: the setting is what keeps them out.
TEST(TCanvas, AntialiasingOnBlendsTextEdges) {
  TBitmap Bitmap(120, 40);
  Bitmap.Fill(Paper);
  TCanvas& C = *Bitmap.Canvas();
  Prepare(C);
  C.Antialias = true;
  C.Brush.Style = bsClear;
  C.TextOut(2, 5, "Smooth letters");
  EXPECT_GT(ImageKit::Colors(Bitmap).size(), 4u);
}

TEST(TCanvas, RectangleFillsItsAreaAndOutlinesTheInnerEdge) {
  TBitmap Bitmap(12, 12);
  Bitmap.Fill(Paper);
  TCanvas& C = *Bitmap.Canvas();
  C.Pen.Color = Ink;
  C.Brush.Color = Fill;
  C.Rectangle(2, 3, 8, 10);  // pixels 2..7 by 3..9
  for (int Y = 0; Y < 12; ++Y) {
    for (int X = 0; X < 12; ++X) {
      const bool Inside = X >= 2 && X <= 7 && Y >= 3 && Y <= 9;
      const bool Edge = Inside && (X == 2 || X == 7 || Y == 3 || Y == 9);
      const TColor Want = !Inside ? Paper : Edge ? Ink : Fill;
      EXPECT_EQ(Bitmap.Pixel(X, Y), Want) << X << "," << Y;
    }
  }
}

TEST(TCanvas, FillAndFrameCoverExactlyTheirRectangle) {
  TBitmap Bitmap(10, 10);
  Bitmap.Fill(Paper);
  TCanvas& C = *Bitmap.Canvas();
  C.Brush.Color = Fill;
  C.FillRect(Rect(1, 1, 5, 4));
  C.Brush.Color = Ink;
  C.FrameRect(Rect(4, 4, 9, 9));
  EXPECT_EQ(Bitmap.Pixel(1, 1), Fill);
  EXPECT_EQ(Bitmap.Pixel(4, 3), Fill);
  EXPECT_EQ(Bitmap.Pixel(5, 3), Paper);
  EXPECT_EQ(Bitmap.Pixel(1, 4), Paper);
  EXPECT_EQ(Bitmap.Pixel(4, 4), Ink);
  EXPECT_EQ(Bitmap.Pixel(8, 8), Ink);
  EXPECT_EQ(Bitmap.Pixel(6, 6), Paper);  // the frame's inside stays
  EXPECT_EQ(Bitmap.Pixel(9, 9), Paper);
}

// A canvas keeps drawing on the bitmap's pixels after SetSize moved them (and never on the
// freed block, which the sanitizer build would catch).
TEST(TCanvas, FollowsTheBitmapThroughResizing) {
  TBitmap Bitmap(4, 4);
  TCanvas* C = Bitmap.Canvas();
  C->Brush.Color = Fill;
  C->FillRect(Rect(0, 0, 4, 4));
  Bitmap.SetSize(300, 200);
  EXPECT_EQ(Bitmap.Canvas(), C);
  C->Brush.Color = Ink;
  C->FillRect(Rect(250, 150, 300, 200));
  EXPECT_EQ(Bitmap.Pixel(299, 199), Ink);
  EXPECT_EQ(Bitmap.Pixel(3, 3), Fill);
  EXPECT_EQ(Bitmap.Pixel(100, 100), clBlack);
  // Pixels set directly between drawings are kept by the next drawing.
  Bitmap.SetPixel(10, 10, Letters);
  C->FillRect(Rect(20, 20, 21, 21));
  EXPECT_EQ(Bitmap.Pixel(10, 10), Letters);
}

TEST(TCanvas, DrawingOnAnEmptyBitmapDoesNothingAndMeasuringStillWorks) {
  TBitmap Bitmap;
  TCanvas* C = Bitmap.Canvas();
  C->Rectangle(0, 0, 10, 10);
  C->TextOut(0, 0, "x");
  EXPECT_TRUE(Bitmap.Empty());
  EXPECT_GT(C->TextWidth("wide words"), C->TextWidth("w"));
  EXPECT_GT(C->TextHeight("x"), 5);
}

TEST(TCanvas, CopyRectCopiesAndStretchesExactPixels) {
  TBitmap Source(2, 2);
  Source.SetPixel(0, 0, Ink);
  Source.SetPixel(1, 0, Fill);
  Source.SetPixel(0, 1, Letters);
  Source.SetPixel(1, 1, Paper);
  TBitmap Dest(8, 8);
  TCanvas Reader(&Source);
  Dest.Canvas()->CopyRect(Rect(2, 2, 6, 6), Reader, Rect(0, 0, 2, 2));  // twice the size
  EXPECT_EQ(Dest.Pixel(2, 2), Ink);
  EXPECT_EQ(Dest.Pixel(3, 3), Ink);
  EXPECT_EQ(Dest.Pixel(4, 2), Fill);
  EXPECT_EQ(Dest.Pixel(5, 5), Paper);
  EXPECT_EQ(Dest.Pixel(2, 5), Letters);
  EXPECT_EQ(Dest.Pixel(6, 6), clBlack);
  // Partly outside the destination: clipped, no write outside the bitmap.
  Dest.Canvas()->Draw(7, 7, Source);
  EXPECT_EQ(Dest.Pixel(7, 7), Ink);
}
