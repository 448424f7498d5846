// The chart the test CGI program serves, built the same way by the tests that check it.
#pragma once

#include "images/Chart.hpp"

namespace ImageKit {

inline void FillSampleChart(Orvanta::TChart& Chart) {
  using namespace Orvanta;
  Chart.Width = 400;
  Chart.Height = 300;
  Chart.Title = "Visits per weekday";
  TChartSeries& Visits = Chart.AddSeries(skBar, "Visits", TChart::StandardColor(1));
  TChartSeries& Orders = Chart.AddSeries(skLine, "Orders", TChart::StandardColor(0));
  const char* Days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  const double V[] = {120, 135, 150, 90, 170, 60, 45};
  const double O[] = {30, 42, 35, 20, 55, 18, 10};
  for (int I = 0; I < 7; ++I) {
    Visits.Add(V[I], Days[I]);
    Orders.Add(O[I], Days[I]);
  }
}

}  // namespace ImageKit
