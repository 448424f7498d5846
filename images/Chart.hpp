// Charts of our own: TCustomChart, a component with a size in pixels that paints itself onto
// a canvas rectangle, and TChart, which draws bar, line and pie series with a title, axes,
// labels and a legend. Drawn without antialiasing, a chart holds only the colours of its
// background, text, grid and series, so it always fits a GIF palette.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "../framework/Classes.hpp"
#include "Canvas.hpp"

namespace Orvanta {

// A chart's size on screen and the operation that paints it: all a chart response needs.
class TCustomChart : public TComponent {
 public:
  explicit TCustomChart(TComponent* AOwner) : TComponent(AOwner) {}
  int Width = 400;  // pixels
  int Height = 300;
  // Paints the whole chart onto Canvas within Rect.
  virtual void Draw(TCanvas* Canvas, const TRect& Rect) = 0;
};

enum TSeriesKind { skBar, skLine, skPie };

// One series: a value per category (or per slice of a pie), with an optional label each.
struct TChartSeries {
  std::string Title;
  TSeriesKind Kind = skBar;
  TColor Color = clRed;             // bars, line and points; a pie's first slice
  std::vector<double> Values;       // values that are not finite are left out
  std::vector<std::string> Labels;  // category or slice names; missing ones are numbered
  // A pie's slice colours; slices beyond the list take the chart's standard colours.
  std::vector<TColor> SliceColors;

  void Add(double Value, const std::string& Label = "") {
    Values.push_back(Value);
    Labels.push_back(Label);
  }
};

// A chart drawn through TCanvas. With a pie series among its series it draws the first pie
// (slices clockwise from twelve o'clock, the legend naming each slice with its share);
// otherwise the bar and line series share one value axis, bars of a category side by side.
class TChart : public TCustomChart {
 public:
  explicit TChart(TComponent* AOwner) : TCustomChart(AOwner) {}

  std::string Title;
  TColor Color = clWhite;       // background
  TColor TextColor = clBlack;   // title, labels and legend
  TColor GridColor = clSilver;  // value lines across the plot
  bool ShowLegend = true;
  std::string FontName = "DejaVu Sans";

  // Appends a series and returns it for filling; the chart owns it.
  TChartSeries& AddSeries(TSeriesKind Kind, const std::string& SeriesTitle, TColor SeriesColor);
  int SeriesCount() const { return static_cast<int>(FSeries.size()); }
  TChartSeries& Series(int Index) { return *FSeries.at(static_cast<size_t>(Index)); }
  void ClearSeries() { FSeries.clear(); }

  // The colour of slice or series N when none is given: twelve distinct, saturated colours.
  static TColor StandardColor(int N);

  void Draw(TCanvas* Canvas, const TRect& Rect) override;

 private:
  void DrawPie(TCanvas& Canvas, const TRect& Area, const TChartSeries& Pie, TRect& LegendArea);
  void DrawAxes(TCanvas& Canvas, const TRect& Area, TRect& LegendArea);

  std::vector<std::unique_ptr<TChartSeries>> FSeries;
};

}  // namespace Orvanta
