// TCanvas: drawing on a TBitmap's pixels through Cairo, with pen, brush and font. Part of the
// image library (Orvanta::Images): only programs that draw load Cairo.
//
// Antialiasing is off by default, for shapes and for text, so that a drawing holds exactly
// the colours of its pens, brushes and fonts and fits a GIF palette of at most 256 colours.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "../framework/Graphics.hpp"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace Orvanta {

// Named colours (red in the low byte).
constexpr TColor clBlack = RGB(0, 0, 0);
constexpr TColor clMaroon = RGB(128, 0, 0);
constexpr TColor clGreen = RGB(0, 128, 0);
constexpr TColor clOlive = RGB(128, 128, 0);
constexpr TColor clNavy = RGB(0, 0, 128);
constexpr TColor clPurple = RGB(128, 0, 128);
constexpr TColor clTeal = RGB(0, 128, 128);
constexpr TColor clGray = RGB(128, 128, 128);
constexpr TColor clSilver = RGB(192, 192, 192);
constexpr TColor clRed = RGB(255, 0, 0);
constexpr TColor clLime = RGB(0, 255, 0);
constexpr TColor clYellow = RGB(255, 255, 0);
constexpr TColor clBlue = RGB(0, 0, 255);
constexpr TColor clFuchsia = RGB(255, 0, 255);
constexpr TColor clAqua = RGB(0, 255, 255);
constexpr TColor clWhite = RGB(255, 255, 255);

struct TPoint {
  int X = 0;
  int Y = 0;
};
inline TPoint Point(int X, int Y) {
  return TPoint{X, Y};
}

// A rectangle of pixels: Left and Top inside, Right and Bottom just outside.
struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
};
inline TRect Rect(int Left, int Top, int Right, int Bottom) {
  return TRect{Left, Top, Right, Bottom};
}

enum TPenStyle { psSolid, psDash, psDot, psClear };
enum TBrushStyle { bsSolid, bsClear };

// How lines and outlines are drawn. A width below 1 draws as 1.
struct TPen {
  TColor Color = clBlack;
  int Width = 1;
  TPenStyle Style = psSolid;
};

// How areas are filled.
struct TBrush {
  TColor Color = clWhite;
  TBrushStyle Style = bsSolid;
};

// Text: a font family name as the system's font configuration knows it, a size in points
// (at 96 pixels per inch, so 9 points are 12 pixels), a colour, bold and italic.
struct TFont {
  std::string Name = "DejaVu Sans";
  int Size = 9;
  TColor Color = clBlack;
  bool Bold = false;
  bool Italic = false;
};

// Draws on one bitmap. A bitmap makes its own canvas (TBitmap::Canvas()); a canvas may also be
// made for a bitmap directly. Coordinates are pixels, (0, 0) the top-left pixel; rectangles
// cover Left..Right-1 and Top..Bottom-1 as in the bitmap's own terms. Drawing follows the
// bitmap through SetSize: every operation works on the bitmap's current pixels.
class TCanvas : public TObject {
 public:
  explicit TCanvas(TBitmap* ABitmap);
  ~TCanvas() override;

  TPen Pen;
  TBrush Brush;
  TFont Font;
  // Smooth edges for shapes and text; off by default so that pictures keep exact colours.
  bool Antialias = false;

  TBitmap* Bitmap() const { return FBitmap; }

  // The current pen position, moved by MoveTo and LineTo.
  TPoint PenPos() const { return FPenPos; }
  void MoveTo(int X, int Y);
  // A line from the pen position to (X, Y) with the pen; (X, Y) becomes the pen position.
  void LineTo(int X, int Y);
  // Lines through the points in order, with the pen.
  void Polyline(const std::vector<TPoint>& Points);
  // The closed shape through the points, filled with the brush and outlined with the pen.
  void Polygon(const std::vector<TPoint>& Points);
  // A rectangle filled with the brush and outlined with the pen (the outline's pixels lie
  // inside X1..X2-1, Y1..Y2-1).
  void Rectangle(int X1, int Y1, int X2, int Y2);
  void Rectangle(const TRect& R) { Rectangle(R.Left, R.Top, R.Right, R.Bottom); }
  // The ellipse inside the rectangle, filled with the brush and outlined with the pen.
  void Ellipse(int X1, int Y1, int X2, int Y2);
  // A slice of the ellipse inside (X1, Y1)-(X2, Y2): from the angle StartDegrees, counter-
  // clockwise over SweepDegrees (0 = three o'clock), filled and outlined.
  void Pie(int X1, int Y1, int X2, int Y2, double StartDegrees, double SweepDegrees);
  // Fills R with the brush; no outline.
  void FillRect(const TRect& R);
  // Outlines R with one pixel of the brush colour (as the classic frame does).
  void FrameRect(const TRect& R);
  // Writes Text with its top-left corner at (X, Y) in the font; with a solid brush the text's
  // box is filled with the brush colour first.
  void TextOut(int X, int Y, const std::string& Text);
  // The size in pixels of Text in the current font: advance width and line height.
  int TextWidth(const std::string& Text);
  int TextHeight(const std::string& Text);
  // Copies the Source rectangle of another canvas's bitmap, scaled to the Dest rectangle.
  void CopyRect(const TRect& Dest, TCanvas& Source, const TRect& SourceRect);
  // Copies a whole bitmap with its top-left corner at (X, Y).
  void Draw(int X, int Y, const TBitmap& Source);

  TColor Pixel(int X, int Y) const { return FBitmap->Pixel(X, Y); }
  void SetPixel(int X, int Y, TColor Color) { FBitmap->SetPixel(X, Y, Color); }

  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

 private:
  // A Cairo context on the bitmap's current pixels, with the antialias settings applied; null
  // when the bitmap is empty (nothing to draw on).
  cairo_t* Begin();
  void End();
  void Measure(const std::function<void(cairo_t*)>& WithContext);
  void ApplyPen(cairo_t* Cr);
  void ApplyFont(cairo_t* Cr);
  void FillAndStroke(cairo_t* Cr);

  TBitmap* FBitmap;
  TPoint FPenPos;
  cairo_surface_t* FSurface = nullptr;
  cairo_t* FCairo = nullptr;
  const void* FSurfacePixels = nullptr;  // the pixel block FSurface was made for
  int FSurfaceWidth = 0;
  int FSurfaceHeight = 0;
};

}  // namespace Orvanta
