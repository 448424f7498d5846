/*
 * Draws a chart onto a rectangle of a canvas: background and frame, an optional centred title, a
 * legend, then either a pie or value and category axes carrying bar and line series. Draw is the
 * entry point: it builds the legend entries, cuts the legend's column off the right of the plot,
 * then hands the rest to DrawPie or DrawAxes. TCanvasState puts back the caller's pen, brush and
 * font when Draw returns, so every setting made here stays local to one drawing. When any series
 * is a pie, only the first pie series is drawn and all others are ignored.
 */
#include "Chart.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace Orvanta {

namespace {
constexpr int Margin = 8;  // pixels between the chart's parts and its edge

struct TLegendEntry {
  TColor Color;
  std::string Text;
};

// Puts pen, brush and font back as the caller had them.
struct TCanvasState {
  TCanvas& Canvas;
  TPen Pen;
  TBrush Brush;
  TFont Font;
  // Its destructor runs on every exit from Draw, the early returns included.
  explicit TCanvasState(TCanvas& C) : Canvas(C), Pen(C.Pen), Brush(C.Brush), Font(C.Font) {}
  ~TCanvasState() {
    Canvas.Pen = Pen;
    Canvas.Brush = Brush;
    Canvas.Font = Font;
  }
};

// Writes Value with Decimals digits after the point. A negative value that rounds to zero, such as
// -0.004 with 2 decimals printing "-0.00", reads back as 0 from strtod and loses its sign, giving
// "0.00".
std::string FormatValue(double Value, int Decimals) {
  char Text[64];
  std::snprintf(Text, sizeof Text, "%.*f", Decimals, Value);
  std::string S = Text;
  // No "-0" on the axis.
  if (S[0] == '-' && std::strtod(S.c_str(), nullptr) == 0) S.erase(0, 1);
  return S;
}

// A step of 1, 2 or 5 times a power of ten that cuts Range into about five parts.
double NiceStep(double Range) {
  // Range must be positive and finite, since log10 is taken of it; DrawAxes makes sure of this
  // before calling.
  const double Raw = Range / 5;
  const double Magnitude = std::pow(10.0, std::floor(std::log10(Raw)));
  const double N = Raw / Magnitude;
  // Examples: Range 37 gives Raw 7.4, Magnitude 1, N 7.4, so the step is 10. Range 0.8 gives Raw
  // 0.16, Magnitude 0.1, N 1.6, so the step is 0.2.
  return (N <= 1 ? 1 : N <= 2 ? 2 : N <= 5 ? 5 : 10) * Magnitude;
}

// A missing or empty label falls back to the 1-based position, so index 0 becomes "1".
std::string LabelOf(const TChartSeries& Series, size_t Index) {
  if (Index < Series.Labels.size() && !Series.Labels[Index].empty()) return Series.Labels[Index];
  return std::to_string(Index + 1);
}

// Draws the legend's entries in a column inside Area (right of the plot), centred vertically.
void DrawLegend(TCanvas& Canvas, const TRect& Area, const std::vector<TLegendEntry>& Entries,
                TColor TextColor, TColor FrameColor) {
  // Each row is the text height plus 4. The frame adds 4 pixels above and below the rows, and its
  // top is clamped to Area.Top when it is taller than the area.
  const int Line = Canvas.TextHeight("Ag") + 4;
  const int Height = static_cast<int>(Entries.size()) * Line + 8;
  const int Top = Area.Top + std::max(0, (Area.Height() - Height) / 2);
  Canvas.Brush.Color = FrameColor;
  // FrameRect draws in the brush colour, which is why the frame colour goes into Brush.
  Canvas.FrameRect(Rect(Area.Left, Top, Area.Right, Top + Height));
  int Y = Top + 4;
  for (const TLegendEntry& Entry : Entries) {
    // A square of side Line - 6, set 3 pixels below the row top, so that 3 + Box + 3 fills the row
    // exactly.
    const int Box = Line - 6;
    Canvas.Brush.Style = bsSolid;
    Canvas.Brush.Color = Entry.Color;
    Canvas.Pen.Color = TextColor;
    Canvas.Pen.Width = 1;
    Canvas.Pen.Style = psSolid;
    Canvas.Rectangle(Area.Left + 6, Y + 3, Area.Left + 6 + Box, Y + 3 + Box);
    // A clear brush stops TextOut from filling the text's box over the frame.
    Canvas.Brush.Style = bsClear;
    Canvas.Font.Color = TextColor;
    Canvas.TextOut(Area.Left + 12 + Box, Y + 2, Entry.Text);
    Y += Line;
  }
}
}  // namespace

// Each series is owned through its own heap object, so the returned reference stays valid when
// more series are added.
TChartSeries& TChart::AddSeries(TSeriesKind Kind, const std::string& SeriesTitle,
                                TColor SeriesColor) {
  auto Series = std::make_unique<TChartSeries>();
  Series->Kind = Kind;
  Series->Title = SeriesTitle;
  Series->Color = SeriesColor;
  FSeries.push_back(std::move(Series));
  return *FSeries.back();
}

TColor TChart::StandardColor(int N) {
  static constexpr TColor Colors[] = {RGB(220, 50, 47), RGB(38, 139, 210),  RGB(133, 153, 0),
                                      RGB(181, 137, 0), RGB(108, 113, 196), RGB(42, 161, 152),
                                      RGB(203, 75, 22), RGB(211, 54, 130),  RGB(88, 110, 117),
                                      RGB(0, 90, 50),   RGB(120, 60, 20),   RGB(250, 200, 80)};
  constexpr int Count = sizeof Colors / sizeof Colors[0];
  // The double modulo also maps negative N into range: N = -1 gives -1 % 12 = -1, then 11, the
  // last colour; N = 13 gives 1.
  return Colors[((N % Count) + Count) % Count];
}

void TChart::Draw(TCanvas* Canvas, const TRect& R) {
  if (Canvas == nullptr || R.Width() <= 0 || R.Height() <= 0) return;
  TCanvas& C = *Canvas;
  TCanvasState Keep(C);
  C.Font.Name = FontName;
  C.Font.Bold = false;
  C.Font.Italic = false;
  C.Font.Size = 9;
  C.Pen.Style = psSolid;
  C.Pen.Width = 1;

  C.Brush.Style = bsSolid;
  C.Brush.Color = Color;
  // The background is filled first, then framed with GridColor through the brush.
  C.FillRect(R);
  C.Brush.Color = GridColor;
  C.FrameRect(R);

  int Top = R.Top + Margin;
  if (!Title.empty()) {
    C.Font.Bold = true;
    C.Font.Size = 11;
    C.Font.Color = TextColor;
    C.Brush.Style = bsClear;
    const int Width = C.TextWidth(Title);
    // The title is centred; a title wider than the chart starts at its left edge.
    C.TextOut(R.Left + std::max(0, (R.Width() - Width) / 2), Top, Title);
    Top += C.TextHeight(Title) + Margin;
    C.Font.Bold = false;
    C.Font.Size = 9;
  }

  const TChartSeries* Pie = nullptr;
  for (const auto& Series : FSeries) {
    if (Series->Kind == skPie) {
      Pie = Series.get();
      break;
    }
  }

  std::vector<TLegendEntry> Entries;
  if (Pie != nullptr) {
    // Only finite positive values count, both in the total and in the entries. Any entry therefore
    // implies a positive Total, so the percentage never divides by zero.
    double Total = 0;
    for (double V : Pie->Values) {
      if (std::isfinite(V) && V > 0) Total += V;
    }
    for (size_t I = 0; I < Pie->Values.size(); ++I) {
      const double V = Pie->Values[I];
      if (!std::isfinite(V) || V <= 0) continue;
      // Slice colours are chosen by the same rule as in DrawPie, so the legend matches the slices.
      const TColor Slice =
          I < Pie->SliceColors.size() ? Pie->SliceColors[I] : StandardColor(static_cast<int>(I));
      Entries.push_back({Slice, LabelOf(*Pie, I) + " (" + FormatValue(100 * V / Total, 0) + "%)"});
    }
  } else {
    int N = 0;
    for (const auto& Series : FSeries) {
      ++N;
      // Untitled series are numbered by their position among all series.
      Entries.push_back(
          {Series->Color, Series->Title.empty() ? "Series " + std::to_string(N) : Series->Title});
    }
  }

  TRect Plot = Rect(R.Left + Margin, Top, R.Right - Margin, R.Bottom - Margin);
  TRect LegendArea{};
  if (ShowLegend && !Entries.empty()) {
    int TextWidth = 0;
    for (const TLegendEntry& Entry : Entries)
      TextWidth = std::max(TextWidth, C.TextWidth(Entry.Text));
    // The legend's row width: 12 pixels before the box, the box of TextHeight - 2, then the text,
    // leaving 8 pixels of room on the right.
    const int Width = TextWidth + C.TextHeight("Ag") + 18;
    // A legend that would take more than half the chart is left out.
    if (Width < R.Width() / 2) {
      // The legend takes the plot's full height on the right, and the plot gives up that width
      // plus a Margin gap.
      LegendArea = Rect(Plot.Right - Width, Plot.Top, Plot.Right, Plot.Bottom);
      Plot.Right = LegendArea.Left - Margin;
      DrawLegend(C, LegendArea, Entries, TextColor, GridColor);
    }
  }

  // When the remaining plot is too small, only the background, title and legend stay drawn.
  if (Plot.Width() < 10 || Plot.Height() < 10) return;
  if (Pie != nullptr) {
    DrawPie(C, Plot, *Pie, LegendArea);
  } else {
    DrawAxes(C, Plot, LegendArea);
  }
}

void TChart::DrawPie(TCanvas& C, const TRect& Area, const TChartSeries& Pie, TRect&) {
  double Total = 0;
  for (double V : Pie.Values) {
    if (std::isfinite(V) && V > 0) Total += V;
  }
  // The pie is a circle 4 pixels smaller than the plot's shorter side, centred in the plot.
  const int Size = std::min(Area.Width(), Area.Height()) - 4;
  if (Size < 4) return;
  const int Left = Area.Left + (Area.Width() - Size) / 2;
  const int Top = Area.Top + (Area.Height() - Size) / 2;
  C.Pen.Color = TextColor;
  C.Pen.Style = psSolid;
  C.Brush.Style = bsSolid;
  // The empty circle takes the chart's own background colour as its fill.
  if (Total <= 0) {  // nothing to share out: an empty circle
    C.Brush.Color = Color;
    C.Ellipse(Left, Top, Left + Size, Top + Size);
    return;
  }
  // Clockwise from twelve o'clock, in the order of the values.
  double Angle = 90;
  for (size_t I = 0; I < Pie.Values.size(); ++I) {
    const double V = Pie.Values[I];
    if (!std::isfinite(V) || V <= 0) continue;
    const double Sweep = 360 * V / Total;
    C.Brush.Color =
        I < Pie.SliceColors.size() ? Pie.SliceColors[I] : StandardColor(static_cast<int>(I));
    C.Pie(Left, Top, Left + Size, Top + Size, Angle, -Sweep);
    Angle -= Sweep;
  }
}

void TChart::DrawAxes(TCanvas& C, const TRect& Area, TRect&) {
  size_t Categories = 0;
  int Bars = 0;
  // Low and High start at 0, so the range always includes zero; Categories is the length of the
  // longest series.
  double Low = 0;  // the value axis always shows 0, where bars start
  double High = 0;
  const TChartSeries* Labelled = nullptr;
  for (const auto& Series : FSeries) {
    Categories = std::max(Categories, Series->Values.size());
    if (Series->Kind == skBar) ++Bars;
    if (Labelled == nullptr && !Series->Labels.empty()) Labelled = Series.get();
    for (double V : Series->Values) {
      if (!std::isfinite(V)) continue;
      Low = std::min(Low, V);
      High = std::max(High, V);
    }
  }
  // An all-zero or empty chart, or a difference that overflows, gets a range of 1 so that NiceStep
  // and YOf have a positive span.
  if (High - Low <= 0 || !std::isfinite(High - Low)) High = Low + 1;
  const double Step = NiceStep(High - Low);
  Low = std::floor(Low / Step) * Step;
  // Both ends snap outwards to whole steps. Values from 3 to 37 give step 10 and the range 0..40.
  High = std::ceil(High / Step) * Step;
  // A step of 0.2 gives ceil(0.699) = 1 decimal, and 0.05 gives 2. The 1e-9 keeps a result just
  // above a whole number, from floating error, from adding a digit.
  const int Decimals =
      Step >= 1 ? 0 : std::min(6, static_cast<int>(std::ceil(-std::log10(Step) - 1e-9)));

  const int TextHeight = C.TextHeight("Ag");
  std::vector<std::pair<double, std::string>> Ticks;
  int LabelWidth = 0;
  for (int I = 0;; ++I) {
    const double V = Low + I * Step;
    // Ticks run from Low to High, with half a step of slack for floating drift, and there are at
    // most 101 of them.
    if (V > High + Step / 2 || I > 100) break;
    Ticks.emplace_back(V, FormatValue(V, Decimals));
    LabelWidth = std::max(LabelWidth, C.TextWidth(Ticks.back().second));
  }

  // Room is kept for the widest label, which is drawn right-aligned 4 pixels left of the axis.
  const int Left = Area.Left + LabelWidth + 6;
  const int Right = Area.Right - 2;
  const int Top = Area.Top + TextHeight / 2;
  // Half a text height on top lets the highest label fit; the bottom keeps a row for the tick
  // marks and category labels.
  const int Bottom = Area.Bottom - TextHeight - 6;
  if (Right - Left < 10 || Bottom - Top < 10) return;
  auto YOf = [&](double V) {
    // Maps Low to Bottom and High to Top, rounding to whole pixels.
    return Bottom - static_cast<int>(std::lround((V - Low) / (High - Low) * (Bottom - Top)));
  };

  // Value lines and their labels.
  C.Font.Color = TextColor;
  C.Brush.Style = bsClear;
  for (const auto& [Value, Text] : Ticks) {
    const int Y = YOf(Value);
    C.Pen.Color = GridColor;
    C.Pen.Style = psDot;
    C.MoveTo(Left, Y);
    C.LineTo(Right, Y);
    C.TextOut(Left - 4 - C.TextWidth(Text), Y - TextHeight / 2, Text);
  }
  C.Pen.Style = psSolid;

  const double CategoryWidth = Categories > 0 ? double(Right - Left) / double(Categories) : 0;
  const int Zero = YOf(0);

  // Bars of a category side by side, in the order of their series.
  if (Bars > 0 && Categories > 0) {
    // Each category's bars share 70% of its width. With CategoryWidth 50 and two bar series, Group
    // is 35 and BarWidth 17.5, and the first bar starts 7.5 pixels into the category.
    const double Group = CategoryWidth * 0.7;
    const double BarWidth = std::max(1.0, Group / Bars);
    int Index = 0;
    for (const auto& Series : FSeries) {
      if (Series->Kind != skBar) continue;
      for (size_t I = 0; I < Series->Values.size(); ++I) {
        const double V = Series->Values[I];
        if (!std::isfinite(V)) continue;
        const double X0 = Left + I * CategoryWidth + (CategoryWidth - Group) / 2 + Index * BarWidth;
        const int X1 = static_cast<int>(std::lround(X0));
        // Every bar is at least one pixel wide.
        const int X2 = std::max(X1 + 1, static_cast<int>(std::lround(X0 + BarWidth)));
        const int Y = YOf(V);
        C.Brush.Style = bsSolid;
        C.Brush.Color = Series->Color;
        C.Pen.Color = TextColor;
        // Each bar spans from its value to zero, so negative values hang below the axis. The +1
        // keeps a zero value visible as one row.
        C.Rectangle(X1, std::min(Y, Zero), X2, std::max(Y, Zero) + 1);
      }
      ++Index;
    }
  }

  // Lines through the middles of the categories, a square on every value; a value that is
  // not finite breaks the line.
  for (const auto& Series : FSeries) {
    if (Series->Kind != skLine) continue;
    std::vector<TPoint> Run;
    // Draws the run as a 2-pixel line, then a 7-by-7 square centred on each point. A run of one
    // point gets only its square, because Polyline needs two points.
    auto Flush = [&] {
      C.Pen.Color = Series->Color;
      C.Pen.Width = 2;
      C.Polyline(Run);
      C.Pen.Width = 1;
      C.Pen.Color = TextColor;
      C.Brush.Style = bsSolid;
      C.Brush.Color = Series->Color;
      for (const TPoint& P : Run) C.Rectangle(P.X - 3, P.Y - 3, P.X + 4, P.Y + 4);
      Run.clear();
    };
    for (size_t I = 0; I < Series->Values.size(); ++I) {
      const double V = Series->Values[I];
      if (!std::isfinite(V)) {
        Flush();
        continue;
      }
      // Each point sits at the middle of its category.
      Run.push_back(Point(static_cast<int>(std::lround(Left + (I + 0.5) * CategoryWidth)), YOf(V)));
    }
    Flush();
  }

  // The axes: the value axis on the left, the category axis along zero.
  C.Pen.Color = TextColor;
  C.Pen.Width = 1;
  C.MoveTo(Left, Top);
  C.LineTo(Left, Bottom);
  C.MoveTo(Left, Zero);
  C.LineTo(Right, Zero);

  // Category labels under the plot; every Nth when they would overlap.
  if (Categories > 0) {
    // Labels come from the first series that has any; otherwise from the first series, which
    // exists here because Categories is above zero.
    const TChartSeries& Names = Labelled != nullptr ? *Labelled : *FSeries.front();
    int Widest = 0;
    for (size_t I = 0; I < Categories; ++I)
      Widest = std::max(Widest, C.TextWidth(LabelOf(Names, I)));
    // Example: Widest 60 and CategoryWidth 20 give ceil(66 / 20) = 4, so every fourth label is
    // drawn.
    const size_t Every = std::max<size_t>(
        1, static_cast<size_t>(std::ceil((Widest + 6) / std::max(1.0, CategoryWidth))));
    C.Brush.Style = bsClear;
    C.Font.Color = TextColor;
    for (size_t I = 0; I < Categories; I += Every) {
      const std::string Text = LabelOf(Names, I);
      const int Middle = static_cast<int>(std::lround(Left + (I + 0.5) * CategoryWidth));
      C.MoveTo(Middle, Bottom);
      C.LineTo(Middle, Bottom + 3);
      C.TextOut(Middle - C.TextWidth(Text) / 2, Bottom + 4, Text);
    }
  }
}

}  // namespace Orvanta
