#include "Timers.hpp"

#include "../platform/EventLoop.hpp"

namespace Orvanta {

TTimer::~TTimer() {
  Platform::RemoveTimer(FTimerId);
}

void TTimer::SetInterval(unsigned Value) {
  if (Value == FInterval) return;
  FInterval = Value;
  UpdateTimer();
}

void TTimer::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  UpdateTimer();
}

void TTimer::SetOnTimer(TTimerEvent Value) {
  FOnTimer = std::move(Value);
  UpdateTimer();
}

void TTimer::Timer() {
  // A copy: the handler may free this timer, and with it FOnTimer, while it runs.
  TTimerEvent Handler = FOnTimer;
  if (Handler) Handler(this);
}

void TTimer::UpdateTimer() {
  Platform::RemoveTimer(FTimerId);
  FTimerId = 0;
  if (FEnabled && FInterval != 0 && FOnTimer)
    FTimerId = Platform::AddTimer(FInterval, [this] { Timer(); });
}

}  // namespace Orvanta
