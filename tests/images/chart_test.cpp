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
