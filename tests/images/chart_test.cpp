// Charts: THttpTeeChart's errors and removal notice, the chart's size in both formats, and
// TChart's drawing (slices clockwise from twelve o'clock, bars to scale, only its own colours).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>

#include "ImageKit.hpp"
#include "images/HTeeCh.hpp"

using namespace Orvanta;

namespace {
constexpr TColor First = RGB(200, 40, 40);
constexpr TColor Second = RGB(40, 40, 200);

// A chart that counts its drawings and records the rectangle it was given.
class TProbeChart : public TCustomChart {
 public:
  using TCustomChart::TCustomChart;
  int Drawn = 0;
  TRect Given{};
  void Draw(TCanvas* Canvas, const TRect& R) override {
    ++Drawn;
    Given = R;
    Canvas->Brush.Color = First;
    Canvas->FillRect(R);
  }
};

std::string ErrorOf(THttpChart& Component, void (THttpChart::*Send)()) {
  std::string Message;
  OrvantaTest::TMemoryEngine Engine(nullptr);
  Engine.OnExecRequest = [&](TObject*) { (Component.*Send)(); };
  Engine.OnRequestError = [&](TObject*, Exception& E) { Message = E.Message; };
  Engine.ExecuteRequest();
  OrvantaTest::SetCurrent(nullptr);
  return Message;
}

std::unique_ptr<TBitmap> Drawn(TChart& Chart) {
  auto Bitmap = std::make_unique<TBitmap>(Chart.Width, Chart.Height);
  Chart.Draw(Bitmap->Canvas(), Rect(0, 0, Chart.Width, Chart.Height));
  return Bitmap;
}
}  // namespace

TEST(THttpTeeChart, WithoutAChartRaisesTheNamedErrorInEitherFormat) {
  for (TChartFormat Format : {GifFormat, JpegFormat}) {
    THttpTeeChart Component(nullptr);
    Component.SetName("SalesImage");
    Component.ChartFormat = Format;
    EXPECT_EQ(ErrorOf(Component, &THttpChart::Put), "SalesImage: No chart assigned");
    EXPECT_EQ(ErrorOf(Component, &THttpChart::PutBinary), "SalesImage: No chart assigned");
    TBitmap* Bitmap = nullptr;
    EXPECT_THROW(Component.CreateBitmap(Bitmap), Exception);
    EXPECT_EQ(Bitmap, nullptr);
  }
}

TEST(THttpTeeChart, FreeingTheChartClearsTheReference) {
  TComponent Form(nullptr);
  auto* Chart = new TProbeChart(&Form);
  THttpTeeChart Component(nullptr);
  Component.SetName("Img");
  Component.SetChart(Chart);
  EXPECT_EQ(Component.Chart(), Chart);
  delete Chart;
  EXPECT_EQ(Component.Chart(), nullptr);
  EXPECT_EQ(ErrorOf(Component, &THttpChart::Put), "Img: No chart assigned");
}

// The component going first must not leave the chart holding a notice for it.
TEST(THttpTeeChart, FreeingTheComponentFirstLeavesTheChartUsable) {
  TProbeChart Chart(nullptr);
  {
    THttpTeeChart Component(nullptr);
    Component.SetChart(&Chart);
  }
  THttpTeeChart Other(nullptr);
  Other.SetChart(&Chart);
  TBitmap* Bitmap = nullptr;
  Other.CreateBitmap(Bitmap);
  std::unique_ptr<TBitmap> Owned(Bitmap);
  EXPECT_EQ(Chart.Drawn, 1);
}

// A 400 x 300 chart gives a 400 x 300 picture in the chosen format, drawn once onto the
// rectangle (0, 0)-(400, 300); PutBinary sends the same bytes as Put.
TEST(THttpTeeChart, SendsAPictureOfTheChartsSizeInTheChosenFormat) {
  OrvantaTest::TempFolder Folder;
  struct TCase {
    TChartFormat Format;
    const char* ContentType;
    const char* Pillow;
  } Cases[] = {{GifFormat, "image/gif", "GIF 400 300 P 1 0"},
               {JpegFormat, "image/jpeg", "JPEG 400 300 RGB 1 0"}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.ContentType);
    TProbeChart Chart(nullptr);
    Chart.Width = 400;
    Chart.Height = 300;
    THttpTeeChart Component(nullptr);
    Component.SetChart(&Chart);
    Component.ChartFormat = Case.Format;
    const ImageKit::TResponse Put = ImageKit::Serve([&] { Component.Put(); });
    const ImageKit::TResponse Binary = ImageKit::Serve([&] { Component.PutBinary(); });
    EXPECT_EQ(Chart.Drawn, 2);
    EXPECT_EQ(Chart.Given.Right, 400);
    EXPECT_EQ(Chart.Given.Bottom, 300);
    EXPECT_EQ(Put.Header,
              std::string("HTTP/1.0 200 OK\r\ncontent-type:") + Case.ContentType + "\r\n\r\n");
    EXPECT_TRUE(Put.Body == Binary.Body);
    EXPECT_EQ(ImageKit::Describe(Folder.Write("chart", Put.Body)), Case.Pillow);
  }
}

// Two equal slices: the first takes the right half (clockwise from twelve o'clock), the
// second the left; each slice keeps its colour.
TEST(TChart, PieSlicesRunClockwiseFromTwelveOClock) {
  TChart Chart(nullptr);
  Chart.Width = 200;
  Chart.Height = 200;
  Chart.ShowLegend = false;
  TChartSeries& Pie = Chart.AddSeries(skPie, "Share", First);
  Pie.Add(1, "a");
  Pie.Add(1, "b");
  Pie.SliceColors = {First, Second};
  auto Bitmap = Drawn(Chart);
  // The pie is centred in the plot area; sample well inside each half.
  int RightFirst = 0, LeftSecond = 0;
  for (int Y = 60; Y < 160; Y += 10) {
    RightFirst += Bitmap->Pixel(130, Y) == First;
    LeftSecond += Bitmap->Pixel(70, Y) == Second;
  }
  EXPECT_EQ(RightFirst, 10);
  EXPECT_EQ(LeftSecond, 10);
}

// Bars stand on zero and their heights follow the values; a value that is not finite is left
// out and draws nothing.
TEST(TChart, BarHeightsAreToScale) {
  TChart Chart(nullptr);
  Chart.Width = 300;
  Chart.Height = 200;
  TChartSeries& Bars = Chart.AddSeries(skBar, "Units", First);
  Bars.Add(10, "x");
  Bars.Add(30, "y");
  Bars.Add(std::numeric_limits<double>::quiet_NaN(), "z");
  auto Bitmap = Drawn(Chart);
  auto Height = [&](int Category) {
    // The middle column of the category: pixels in the bar's colour.
    int Left = Bitmap->Width(), Right = 0;
    for (int X = 0; X < Bitmap->Width(); ++X) {
      for (int Y = 0; Y < Bitmap->Height(); ++Y) {
        if (Bitmap->Pixel(X, Y) == First) {
          Left = std::min(Left, X);
          Right = std::max(Right, X);
        }
      }
    }
    const int Middle = Left + (Right - Left) * (2 * Category + 1) / 6;
    int Count = 0;
    for (int Y = 0; Y < Bitmap->Height(); ++Y) Count += Bitmap->Pixel(Middle, Y) == First;
    return Count;
  };
  const int Low = Height(0);
  const int High = Height(1);
  ASSERT_GT(Low, 5);
  EXPECT_NEAR(static_cast<double>(High) / Low, 3.0, 0.25);
}

// Where a value-axis chart drew its plot, read from the pixels: the zero line is the longest
// run of text colour in the row holding most of it (it runs from the value axis to the right
// end); the highest and lowest value lines are the outermost rows inside the frame with a
// dotted line of grid colour across the plot (the lowest one is hidden under the zero line
// when the axis starts at zero).
struct TPlotFrame {
  int Left = 0, Right = 0, Top = 0, Zero = 0, Bottom = 0;
  int Height() const { return Bottom - Top; }
  // The middle column of category I of N.
  int Middle(int I, int N) const {
    return Left + static_cast<int>(std::lround((I + 0.5) * (Right - Left) / N));
  }
  // The row of Value on an axis from Low to High.
  int RowOf(double Value, double Low, double High) const {
    return Bottom - static_cast<int>(std::lround((Value - Low) / (High - Low) * Height()));
  }
};

TPlotFrame PlotFrameOf(const TBitmap& Bitmap, const TChart& Chart) {
  TPlotFrame Plot;
  int Most = 0;
  for (int Y = 1; Y < Bitmap.Height() - 1; ++Y) {
    int Run = 0;
    for (int X = 1; X < Bitmap.Width() - 1; ++X) {
      Run = Bitmap.Pixel(X, Y) == Chart.TextColor ? Run + 1 : 0;
      if (Run > Most) {
        Most = Run;
        Plot.Zero = Y;
        Plot.Right = X;
        Plot.Left = X - Run + 1;
      }
    }
  }
  auto IsValueLine = [&](int Y) {
    int Grid = 0;
    for (int X = Plot.Left + 1; X <= Plot.Right; ++X) Grid += Bitmap.Pixel(X, Y) == Chart.GridColor;
    return Grid >= (Plot.Right - Plot.Left) / 4;
  };
  for (Plot.Top = 1; Plot.Top < Plot.Zero && !IsValueLine(Plot.Top);) ++Plot.Top;
  Plot.Bottom = Plot.Zero;
  for (int Y = Plot.Zero + 1; Y < Bitmap.Height() - 1; ++Y)
    if (IsValueLine(Y)) Plot.Bottom = Y;
  return Plot;
}

// Bars of one series against a value axis whose range is worked out by hand (the smallest
// and largest values rounded out to steps of 1, 2 or 5 times a power of ten, about five of
// them): each bar's outline runs from the zero line to its value's row, its inside holds the
// series colour, and a value that is not finite leaves its category empty.
TEST(TChart, BarsRunFromZeroToTheirValuesOnTheAxis) {
  struct TCase {
    const char* Name;
    std::vector<double> Values;
    double Low, High;  // the axis
  } Cases[] = {
      // Range 100: steps of 20, from 0 to 100.
      {"positive", {100, 50, 25, NAN, 75, 10, 0.5}, 0, 100},
      // Range 115: steps of 50 (23 rounds up to 50), from -50 to 100.
      {"negative and positive",
       {-15, 65, NAN, -40, 100, std::numeric_limits<double>::infinity()},
       -50,
       100},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const int N = static_cast<int>(Case.Values.size());
    TChart Chart(nullptr);
    Chart.Width = 360;
    Chart.Height = 260;
    Chart.ShowLegend = false;
    TChartSeries& Bars = Chart.AddSeries(skBar, "Units", First);
    for (double V : Case.Values) Bars.Add(V);
    auto Bitmap = Drawn(Chart);
    const TPlotFrame Plot = PlotFrameOf(*Bitmap, Chart);
    ASSERT_GT(Plot.Right - Plot.Left, Chart.Width / 2);
    ASSERT_GT(Plot.Height(), Chart.Height / 2);
    EXPECT_EQ(Plot.Zero, Plot.RowOf(0, Case.Low, Case.High));

    for (int I = 0; I < N; ++I) {
      const double V = Case.Values[I];
      SCOPED_TRACE(V);
      // Down to the zero line, or to just above the lowest value line when that lies
      // lower: the category's tick mark starts on the lowest one.
      const int X = Plot.Middle(I, N);
      const int Last = Plot.Bottom > Plot.Zero ? Plot.Bottom - 1 : Plot.Zero;
      int Upper = -1, Lower = -1, Inside = 0;
      for (int Y = 1; Y <= Last; ++Y) {
        const TColor C = Bitmap->Pixel(X, Y);
        if (C == Chart.Color || C == Chart.GridColor) continue;
        if (Upper < 0) Upper = Y;
        Lower = Y;
        Inside += C == First;
      }
      const int Row = std::isfinite(V) ? Plot.RowOf(V, Case.Low, Case.High) : Plot.Zero;
      EXPECT_EQ(Upper, std::min(Row, Plot.Zero));
      EXPECT_EQ(Lower, std::max(Row, Plot.Zero));
      EXPECT_EQ(Inside, std::max(0, std::abs(Row - Plot.Zero) - 1));
      EXPECT_EQ(Bitmap->Pixel(X, Row), Chart.TextColor);
    }
  }
}

// A line series against a value axis of 0 to 100: a square marker (text-colour outline,
// series colour inside, 7 pixels) centred on each value's height in the middle of its
// category, and the line between two markers half-way between their heights.
TEST(TChart, LineMarkersAndLineLieAtTheirValues) {
  const double Values[] = {70, 100, 90, 80, 60};
  constexpr int N = sizeof Values / sizeof Values[0];
  TChart Chart(nullptr);
  Chart.Width = 360;
  Chart.Height = 260;
  Chart.ShowLegend = false;
  TChartSeries& Line = Chart.AddSeries(skLine, "Orders", First);
  for (double V : Values) Line.Add(V);
  auto Bitmap = Drawn(Chart);
  const TPlotFrame Plot = PlotFrameOf(*Bitmap, Chart);
  ASSERT_GT(Plot.Right - Plot.Left, Chart.Width / 2);
  ASSERT_GT(Plot.Height(), Chart.Height / 2);
  auto YOf = [&](double V) { return Plot.RowOf(V, 0, 100); };

  for (int I = 0; I < N; ++I) {
    SCOPED_TRACE(Values[I]);
    const int X = Plot.Middle(I, N);
    const int Y = YOf(Values[I]);
    int Top = 1;  // the first pixel in the column that is neither background nor grid
    while (Top < Plot.Zero &&
           (Bitmap->Pixel(X, Top) == Chart.Color || Bitmap->Pixel(X, Top) == Chart.GridColor))
      ++Top;
    EXPECT_EQ(Top, Y - 3);
    EXPECT_EQ(Bitmap->Pixel(X, Y - 3), Chart.TextColor);
    for (int D = -2; D <= 2; ++D) EXPECT_EQ(Bitmap->Pixel(X, Y + D), First) << D;
    EXPECT_EQ(Bitmap->Pixel(X, Y + 3), Chart.TextColor);
  }
  for (int I = 0; I + 1 < N; ++I) {
    SCOPED_TRACE(I);
    const int X = (Plot.Middle(I, N) + Plot.Middle(I + 1, N)) / 2;
    const int Y = (YOf(Values[I]) + YOf(Values[I + 1])) / 2;
    int Near = 0, Far = 0;
    for (int Row = 1; Row < Plot.Zero; ++Row)
      (std::abs(Row - Y) <= 2 ? Near : Far) += Bitmap->Pixel(X, Row) == First;
    EXPECT_GE(Near, 2);
    EXPECT_EQ(Far, 0);
  }
}

// Every kind of chart holds only its own colours (background, text, grid, series), however
// awkward the values: it fits a GIF palette and the GIF writer accepts it.
TEST(TChart, HoldsOnlyItsOwnColoursWithAnyValues) {
  struct TCase {
    const char* Name;
    std::vector<std::pair<TSeriesKind, std::vector<double>>> Series;
  } Cases[] = {
      {"bars and a line", {{skBar, {3, 5, 2, 8}}, {skBar, {1, 6, 4, 2}}, {skLine, {2, 4, 6, 3}}}},
      {"negative values", {{skBar, {-4, 2.5, -0.5}}, {skLine, {1, -3, 2}}}},
      {"not finite values",
       {{skLine, {1, std::numeric_limits<double>::infinity(), 3, NAN, 2}}, {skBar, {NAN}}}},
      {"tiny range", {{skBar, {1e-9, 2e-9}}}},
      {"huge values", {{skBar, {1e300, -1e300}}}},
      {"pie", {{skPie, {5, 3, 2, 1, 1}}}},
      {"pie of zeros", {{skPie, {0, 0}}}},
      {"pie with negatives", {{skPie, {-3, 4, NAN}}}},
      {"no series", {}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TChart Chart(nullptr);
    Chart.Title = "Quarterly figures";
    std::set<TColor> Allowed = {Chart.Color, Chart.TextColor, Chart.GridColor};
    int N = 0;
    for (const auto& [Kind, Values] : Case.Series) {
      TChartSeries& S = Chart.AddSeries(Kind, "S" + std::to_string(N), TChart::StandardColor(N));
      for (double V : Values) S.Add(V);
      ++N;
    }
    for (int I = 0; I < 12; ++I) Allowed.insert(TChart::StandardColor(I));
    auto Bitmap = Drawn(Chart);
    for (TColor Color : ImageKit::Colors(*Bitmap)) {
      EXPECT_TRUE(Allowed.contains(Color)) << std::hex << Color;
    }
    const ImageKit::TResponse R = ImageKit::Serve([&] { PutBmpAsGif(Bitmap.get()); });
    EXPECT_GT(R.Body.size(), 100u);
  }
}
