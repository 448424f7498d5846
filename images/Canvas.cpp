#include "Canvas.hpp"

#include <functional>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Orvanta {

// Defined here rather than with the rest of TBitmap, so that the core does not load Cairo:
// a program that draws links the image library, which brings this definition.
TCanvas* TBitmap::Canvas() {
  if (!FCanvas) FCanvas = std::make_unique<TCanvas>(this);
  return static_cast<TCanvas*>(FCanvas.get());
}

namespace {
void SetColor(cairo_t* Cr, TColor Color) {
  const auto C = static_cast<uint32_t>(Color);
  // Cairo turns each 0..1 channel into 16 bits and then keeps the high byte: n / 255 comes
  // back as exactly n, so the pixels hold the colour asked for.
  cairo_set_source_rgb(Cr, (C & 0xFF) / 255.0, ((C >> 8) & 0xFF) / 255.0,
                       ((C >> 16) & 0xFF) / 255.0);
}

// Font size in pixels for a size in points, at 96 pixels per inch.
double FontPixels(int Points) {
  return std::max(1, Points) * 96.0 / 72.0;
}
}  // namespace

TCanvas::TCanvas(TBitmap* ABitmap) : FBitmap(ABitmap) {}

TCanvas::~TCanvas() {
  if (FCairo != nullptr) cairo_destroy(FCairo);
  if (FSurface != nullptr) cairo_surface_destroy(FSurface);
}

cairo_t* TCanvas::Begin() {
  if (FBitmap == nullptr || FBitmap->Empty()) return nullptr;
  TPixel* Pixels = FBitmap->ScanLine(0);
  // The bitmap's block moves when it is resized: Cairo must then draw on the new one.
  if (FSurface == nullptr || Pixels != FSurfacePixels || FBitmap->Width() != FSurfaceWidth ||
      FBitmap->Height() != FSurfaceHeight) {
    if (FCairo != nullptr) cairo_destroy(FCairo);
    if (FSurface != nullptr) cairo_surface_destroy(FSurface);
    // RGB24 keeps blue, green, red and an unused byte per pixel: the bitmap's own layout, with
    // rows of Width * 4 bytes (Cairo's stride for this format has no padding).
    FSurface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(Pixels),
                                                   CAIRO_FORMAT_RGB24, FBitmap->Width(),
                                                   FBitmap->Height(), FBitmap->Width() * 4);
    FCairo = cairo_create(FSurface);
    FSurfacePixels = Pixels;
    FSurfaceWidth = FBitmap->Width();
    FSurfaceHeight = FBitmap->Height();
  }
  // The pixels may have been changed directly since the last drawing.
  cairo_surface_mark_dirty(FSurface);
  cairo_save(FCairo);
  cairo_set_antialias(FCairo, Antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
  return FCairo;
}

void TCanvas::End() {
  cairo_restore(FCairo);
  cairo_surface_flush(FSurface);
}

void TCanvas::ApplyPen(cairo_t* Cr) {
  SetColor(Cr, Pen.Color);
  const int Width = std::max(1, Pen.Width);
  cairo_set_line_width(Cr, Width);
  cairo_set_line_cap(Cr, CAIRO_LINE_CAP_SQUARE);
  cairo_set_line_join(Cr, CAIRO_LINE_JOIN_MITER);
  if (Pen.Style == psDash) {
    const double Dashes[] = {6.0 * Width, 2.0 * Width};
    cairo_set_dash(Cr, Dashes, 2, 0);
    cairo_set_line_cap(Cr, CAIRO_LINE_CAP_BUTT);
  } else if (Pen.Style == psDot) {
    const double Dashes[] = {1.0 * Width, 1.0 * Width};
    cairo_set_dash(Cr, Dashes, 2, 0);
    cairo_set_line_cap(Cr, CAIRO_LINE_CAP_BUTT);
  }
}

void TCanvas::ApplyFont(cairo_t* Cr) {
  cairo_select_font_face(Cr, Font.Name.c_str(),
                         Font.Italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                         Font.Bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(Cr, FontPixels(Font.Size));
  // Text is smoothed unless the font options say otherwise as well; whole-pixel metrics keep
  // the measured widths equal to what is drawn.
  cairo_font_options_t* Options = cairo_font_options_create();
  cairo_font_options_set_antialias(Options,
                                   Antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
  cairo_font_options_set_hint_metrics(Options, CAIRO_HINT_METRICS_ON);
  cairo_set_font_options(Cr, Options);
  cairo_font_options_destroy(Options);
}

// Fills the current path with the brush and strokes it with the pen.
void TCanvas::FillAndStroke(cairo_t* Cr) {
  if (Brush.Style != bsClear) {
    SetColor(Cr, Brush.Color);
    cairo_fill_preserve(Cr);
  }
  if (Pen.Style != psClear) {
    ApplyPen(Cr);
    cairo_stroke(Cr);
  }
  cairo_new_path(Cr);
}

void TCanvas::MoveTo(int X, int Y) {
  FPenPos = {X, Y};
}

void TCanvas::LineTo(int X, int Y) {
  const TPoint From = FPenPos;
  FPenPos = {X, Y};
  if (Pen.Style == psClear) return;
  cairo_t* Cr = Begin();
  if (Cr == nullptr) return;
  // Pixel centres, so that a one-pixel line covers one row or column of pixels.
  cairo_move_to(Cr, From.X + 0.5, From.Y + 0.5);
  cairo_line_to(Cr, X + 0.5, Y + 0.5);
  ApplyPen(Cr);
  cairo_stroke(Cr);
  End();
}

void TCanvas::Polyline(const std::vector<TPoint>& Points) {
  if (Points.empty()) return;
  FPenPos = Points.back();
  if (Pen.Style == psClear || Points.size() < 2) return;
  cairo_t* Cr = Begin();
  if (Cr == nullptr) return;
  for (const TPoint& P : Points) cairo_line_to(Cr, P.X + 0.5, P.Y + 0.5);
  ApplyPen(Cr);
  cairo_stroke(Cr);
  End();
}

void TCanvas::Polygon(const std::vector<TPoint>& Points) {
  if (Points.size() < 2) return;
  cairo_t* Cr = Begin();
  if (Cr == nullptr) return;
  for (const TPoint& P : Points) cairo_line_to(Cr, P.X + 0.5, P.Y + 0.5);
  cairo_close_path(Cr);
  FillAndStroke(Cr);
  End();
}

void TCanvas::Rectangle(int X1, int Y1, int X2, int Y2) {
  if (X2 < X1) std::swap(X1, X2);
  if (Y2 < Y1) std::swap(Y1, Y2);
  if (X1 == X2 || Y1 == Y2) return;
  cairo_t* Cr = Begin();
  if (Cr == nullptr) return;
  if (Brush.Style != bsClear) {
    SetColor(Cr, Brush.Color);
    cairo_rectangle(Cr, X1, Y1, X2 - X1, Y2 - Y1);
    cairo_fill(Cr);
  }
  if (Pen.Style != psClear) {
    // The outline runs along the inside of the rectangle, whatever the pen's width.
    const double Half = std::max(1, Pen.Width) / 2.0;
    cairo_rectangle(Cr, X1 + Half, Y1 + Half, std::max(0.0, X2 - X1 - 2 * Half),
                    std::max(0.0, Y2 - Y1 - 2 * Half));
    ApplyPen(Cr);
    cairo_stroke(Cr);
  }
  End();
}

void TCanvas::Ellipse(int X1, int Y1, int X2, int Y2) {
  Pie(X1, Y1, X2, Y2, 0, 360);
}

void TCanvas::Pie(int X1, int Y1, int X2, int Y2, double StartDegrees, double SweepDegrees) {
  if (X2 < X1) std::swap(X1, X2);
  if (Y2 < Y1) std::swap(Y1, Y2);
  if (X2 - X1 < 1 || Y2 - Y1 < 1 || SweepDegrees == 0) return;
  cairo_t* Cr = Begin();
  if (Cr == nullptr) return;
  const double Inset = Pen.Style == psClear ? 0.0 : std::max(1, Pen.Width) / 2.0;
  const double Cx = (X1 + X2) / 2.0;
  const double Cy = (Y1 + Y2) / 2.0;
  const double Rx = std::max(0.5, (X2 - X1) / 2.0 - Inset);
  const double Ry = std::max(0.5, (Y2 - Y1) / 2.0 - Inset);
  const bool Whole = std::fabs(SweepDegrees) >= 360;
  // Screen y grows downwards, so a counter-clockwise angle on screen is a negative one for
  // Cairo. The path is built in a scaled space and stroked in the normal one, so that the pen
  // keeps its width around the whole ellipse.
  const double Start = -StartDegrees * std::numbers::pi / 180;
  const double End = -(StartDegrees + SweepDegrees) * std::numbers::pi / 180;
  cairo_save(Cr);
  cairo_translate(Cr, Cx, Cy);
  cairo_scale(Cr, Rx, Ry);
  if (Whole) {
    cairo_arc(Cr, 0, 0, 1, 0, 2 * std::numbers::pi);
  } else {
    cairo_move_to(Cr, 0, 0);
    if (SweepDegrees > 0) {
      cairo_arc_negative(Cr, 0, 0, 1, Start, End);
    } else {
      cairo_arc(Cr, 0, 0, 1, Start, End);
    }
  }
  cairo_close_path(Cr);
  cairo_restore(Cr);
  FillAndStroke(Cr);
  this->End();
}

void TCanvas::FillRect(const TRect& R) {
  if (R.Width() <= 0 || R.Height() <= 0) return;
  cairo_t* Cr = Begin();
  if (Cr == nullptr) return;
  SetColor(Cr, Brush.Color);
  cairo_rectangle(Cr, R.Left, R.Top, R.Width(), R.Height());
  cairo_fill(Cr);
  End();
}

void TCanvas::FrameRect(const TRect& R) {
  if (R.Width() <= 0 || R.Height() <= 0) return;
  cairo_t* Cr = Begin();
  if (Cr == nullptr) return;
  SetColor(Cr, Brush.Color);
  // The one-pixel ring as the difference of two rectangles (even-odd fill).
  cairo_set_fill_rule(Cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_rectangle(Cr, R.Left, R.Top, R.Width(), R.Height());
  if (R.Width() > 2 && R.Height() > 2) {
    cairo_rectangle(Cr, R.Left + 1, R.Top + 1, R.Width() - 2, R.Height() - 2);
  }
  cairo_fill(Cr);
  End();
}

void TCanvas::TextOut(int X, int Y, const std::string& Text) {
  cairo_t* Cr = Begin();
  if (Cr == nullptr) return;
  ApplyFont(Cr);
  cairo_font_extents_t Font;
  cairo_font_extents(Cr, &Font);
  cairo_text_extents_t Extents;
  cairo_text_extents(Cr, Text.c_str(), &Extents);
  if (Brush.Style != bsClear && !Text.empty()) {
    SetColor(Cr, Brush.Color);
    cairo_rectangle(Cr, X, Y, std::round(Extents.x_advance), std::ceil(Font.ascent + Font.descent));
    cairo_fill(Cr);
  }
  SetColor(Cr, this->Font.Color);
  cairo_move_to(Cr, X, Y + std::round(Font.ascent));
  cairo_show_text(Cr, Text.c_str());
  End();
}

// Text is measured with the canvas's font on its own surface, or, for an empty bitmap that
// has no surface, on a scratch one so that layout still works.
void TCanvas::Measure(const std::function<void(cairo_t*)>& WithContext) {
  cairo_t* Cr = Begin();
  if (Cr != nullptr) {
    ApplyFont(Cr);
    WithContext(Cr);
    End();
    return;
  }
  cairo_surface_t* Scratch = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
  cairo_t* Own = cairo_create(Scratch);
  ApplyFont(Own);
  WithContext(Own);
  cairo_destroy(Own);
  cairo_surface_destroy(Scratch);
}

int TCanvas::TextWidth(const std::string& Text) {
  cairo_text_extents_t Extents{};
  Measure([&](cairo_t* Cr) { cairo_text_extents(Cr, Text.c_str(), &Extents); });
  return static_cast<int>(std::lround(Extents.x_advance));
}

int TCanvas::TextHeight(const std::string&) {
  cairo_font_extents_t Extents{};
  Measure([&](cairo_t* Cr) { cairo_font_extents(Cr, &Extents); });
  return static_cast<int>(std::ceil(Extents.ascent + Extents.descent));
}

void TCanvas::CopyRect(const TRect& Dest, TCanvas& Source, const TRect& SourceRect) {
  const TBitmap* From = Source.FBitmap;
  if (From == nullptr || Dest.Width() <= 0 || Dest.Height() <= 0 || SourceRect.Width() <= 0 ||
      SourceRect.Height() <= 0) {
    return;
  }
  // Nearest-neighbour copy of our own: exact pixels (no new colours), any scale. A copy of a
  // bitmap onto itself reads from a snapshot so that overlapping areas come out right.
  TBitmap Snapshot;
  if (From == FBitmap) {
    Snapshot.Assign(FBitmap);
    From = &Snapshot;
  }
  for (int Y = std::max(Dest.Top, 0); Y < std::min(Dest.Bottom, FBitmap->Height()); ++Y) {
    const int SourceY = SourceRect.Top + static_cast<int>(static_cast<int64_t>(Y - Dest.Top) *
                                                          SourceRect.Height() / Dest.Height());
    if (SourceY < 0 || SourceY >= From->Height()) continue;
    const TPixel* In = From->ScanLine(SourceY);
    TPixel* Out = FBitmap->ScanLine(Y);
    for (int X = std::max(Dest.Left, 0); X < std::min(Dest.Right, FBitmap->Width()); ++X) {
      const int SourceX = SourceRect.Left + static_cast<int>(static_cast<int64_t>(X - Dest.Left) *
                                                             SourceRect.Width() / Dest.Width());
      if (SourceX < 0 || SourceX >= From->Width()) continue;
      Out[X] = In[SourceX];
    }
  }
}

void TCanvas::Draw(int X, int Y, const TBitmap& Source) {
  TCanvas From(const_cast<TBitmap*>(&Source));
  CopyRect(Rect(X, Y, X + Source.Width(), Y + Source.Height()), From,
           Rect(0, 0, Source.Width(), Source.Height()));
}

}  // namespace Orvanta
