// TTimer: calls OnTimer at a fixed interval through the event loop of the thread that created
// it, while that thread pumps its loop (Application->Run, ProcessMessages).
#pragma once

#include <cstdint>
#include <functional>

#include "Classes.hpp"

namespace Orvanta {

class TTimer : public TComponent {
 public:
  using TTimerEvent = std::function<void(TObject* Sender)>;

  explicit TTimer(TComponent* AOwner) : TComponent(AOwner) {}
  // Removes the loop timer. Free a timer on the thread that created it.
  ~TTimer() override;

  // The loop timer runs while Enabled, Interval is not 0 and OnTimer is assigned; each setter
  // re-arms it, so the next tick comes a full interval after the change.
  unsigned Interval() const { return FInterval; }  // milliseconds
  void SetInterval(unsigned Value);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  const TTimerEvent& OnTimer() const { return FOnTimer; }
  void SetOnTimer(TTimerEvent Value);

 protected:
  // Calls OnTimer; OnTimer may free or disable the timer.
  virtual void Timer();

 private:
  void UpdateTimer();
  unsigned FInterval = 1000;
  bool FEnabled = true;
  TTimerEvent FOnTimer;
  uint64_t FTimerId = 0;  // the loop timer, 0 while not running
};

}  // namespace Orvanta
