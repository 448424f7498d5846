#include "HTeeCh.hpp"

namespace Orvanta {

THttpTeeChart::~THttpTeeChart() {
  SetChart(nullptr);
}

void THttpTeeChart::SetChart(TCustomChart* Value) {
  // Told when the chart is freed, so that no Put reaches a freed chart.
  SetReference(FChart, Value);
}

void THttpTeeChart::Notification(TComponent* AComponent, TOperation Operation) {
  THttpChart::Notification(AComponent, Operation);
  ClearReference(FChart, AComponent, Operation);
}

void THttpTeeChart::CreateBitmap(TBitmap*& Bitmap) {
  if (FChart == nullptr) throw Exception(Name() + ": No chart assigned");
  Bitmap = new TBitmap();
  Bitmap->SetWidth(FChart->Width);
  Bitmap->SetHeight(FChart->Height);
  FChart->Draw(Bitmap->Canvas(), Rect(0, 0, FChart->Width, FChart->Height));
}

}  // namespace Orvanta
