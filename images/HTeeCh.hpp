// Unit HTeeCh: THttpTeeChart, which sends a chart (TCustomChart) as the whole response, as a
// GIF or a JPEG of the chart's size.
#pragma once

#include "Chart.hpp"
#include "HChart.hpp"

namespace Orvanta {

class THttpTeeChart : public THttpChart {
 public:
  explicit THttpTeeChart(TComponent* AOwner) : THttpChart(AOwner) {}
  ~THttpTeeChart() override;

  // The chart to send, placed elsewhere and not owned; cleared when that chart is freed.
  TCustomChart* Chart() const { return FChart; }
  void SetChart(TCustomChart* Value);

  // A new bitmap of the chart's Width and Height with the chart drawn on it from (0, 0).
  // Raises Exception "<Name>: No chart assigned" when Chart is not set; no bitmap is made.
  void CreateBitmap(TBitmap*& Bitmap) override;

  // Clears Chart when that chart goes away.
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  TCustomChart* FChart = nullptr;
};

}  // namespace Orvanta
