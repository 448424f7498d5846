#include "HTeeCh.hpp"

namespace Orvanta {

THttpTeeChart::~THttpTeeChart() {
  SetChart(nullptr);
}

void THttpTeeChart::SetChart(TCustomChart* Value) {
  if (Value == FChart) return;
  if (FChart != nullptr) RemoveFreeNotification(FChart);
  FChart = Value;
  // Told when the chart is freed, so that no Put reaches a freed chart.
  if (FChart != nullptr) FreeNotification(FChart);
}

void THttpTeeChart::Notification(TComponent* AComponent, TOperation Operation) {
  THttpChart::Notification(AComponent, Operation);
  if (Operation == TOperation::opRemove && AComponent == FChart) FChart = nullptr;
}

void THttpTeeChart::CreateBitmap(TBitmap*& Bitmap) {
  if (FChart == nullptr) throw Exception(Name() + ": No chart assigned");
  Bitmap = new TBitmap();
  Bitmap->SetWidth(FChart->Width);
  Bitmap->SetHeight(FChart->Height);
  FChart->Draw(Bitmap->Canvas(), Rect(0, 0, FChart->Width, FChart->Height));
}

}  // namespace Orvanta
