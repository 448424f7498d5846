/*
 * Tests TTimer, which ticks through the creating thread's platform message loop. A tick arrives
 * only while that loop is pumped with WaitMessage and ProcessMessages, so each test pumps with
 * PumpUntil or PumpFor. The tests check the defaults and when the timer runs. They also check
 * handlers that free or disable their own timer, freeing through an owner, and that ticks come
 * only on the creating thread.
 */
#include "framework/Timers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/EventLoop.hpp"

using namespace Orvanta;
using namespace std::chrono_literals;

namespace {

// Pumps the calling thread's loop until Done holds; false if it does not within a generous
// limit (a safety net against hanging, not a measure of speed).
bool PumpUntil(const std::function<bool()>& Done) {
  // Ten seconds is only a ceiling, far above the few milliseconds the tests' intervals need.
  auto Limit = std::chrono::steady_clock::now() + 10s;
  while (!Done()) {
    if (std::chrono::steady_clock::now() > Limit) return false;
    Platform::WaitMessage(100);
    Platform::ProcessMessages();
  }
  return true;
}

// Pumps for a while, letting any tick that is going to come arrive.
void PumpFor(std::chrono::milliseconds Span) {
  auto End = std::chrono::steady_clock::now() + Span;
  // Pumps for the whole span even when no message comes, so a tick that was due has had its chance
  // to arrive.
  while (std::chrono::steady_clock::now() < End) {
    Platform::WaitMessage(5);
    Platform::ProcessMessages();
  }
}

TEST(TTimer, DefaultsAndFiringWithSender) {
  TTimer Timer(nullptr);
  EXPECT_EQ(Timer.Interval(), 1000u);
  EXPECT_TRUE(Timer.Enabled());
  EXPECT_FALSE(Timer.OnTimer());
  int Ticks = 0;
  // Two milliseconds instead of the default 1000 lets three ticks arrive quickly.
  Timer.SetInterval(2);
  Timer.SetOnTimer([&](TObject* Sender) {
    EXPECT_EQ(Sender, &Timer);
    ++Ticks;
  });
  EXPECT_TRUE(PumpUntil([&Ticks] { return Ticks >= 3; }));
}

TEST(TTimer, RunsOnlyWhenEnabledWithIntervalAndHandler) {
  TTimer Timer(nullptr);
  int Ticks = 0;
  Timer.SetInterval(0);
  Timer.SetOnTimer([&Ticks](TObject*) { ++Ticks; });
  PumpFor(30ms);
  EXPECT_EQ(Ticks, 0);  // interval 0: stopped

  Timer.SetInterval(2);
  Timer.SetEnabled(false);
  PumpFor(30ms);
  EXPECT_EQ(Ticks, 0);

  Timer.SetEnabled(true);
  EXPECT_TRUE(PumpUntil([&Ticks] { return Ticks > 0; }));
  Timer.SetEnabled(false);
  // A snapshot taken after disabling, so any later tick would show as a difference.
  int Seen = Ticks;
  PumpFor(30ms);
  EXPECT_EQ(Ticks, Seen);

  Timer.SetEnabled(true);
  // The timer is enabled with a nonzero interval but has no handler, so nothing counts.
  Timer.SetOnTimer(nullptr);
  PumpFor(30ms);
  EXPECT_EQ(Ticks, Seen);
}

TEST(TTimer, HandlerMayFreeOrDisableItsTimer) {
  int Ticks = 0;
  auto* Freed = new TTimer(nullptr);
  Freed->SetInterval(1);
  // The handler deletes its own timer. Exactly one tick is expected, and no call reaches the freed
  // object afterwards.
  Freed->SetOnTimer([&Ticks, Freed](TObject*) {
    ++Ticks;
    delete Freed;
  });

  TTimer Disabled(nullptr);
  int DisabledTicks = 0;
  Disabled.SetInterval(1);
  Disabled.SetOnTimer([&](TObject*) {
    ++DisabledTicks;
    Disabled.SetEnabled(false);
  });

  EXPECT_TRUE(PumpUntil([&] { return Ticks > 0 && DisabledTicks > 0; }));
  // The extra pumping gives a second tick from either timer the chance to show up.
  PumpFor(30ms);
  EXPECT_EQ(Ticks, 1);
  EXPECT_EQ(DisabledTicks, 1);
  EXPECT_FALSE(Disabled.Enabled());
}

TEST(TTimer, FreedWithItsOwnerStopsTicking) {
  int Ticks = 0;
  {
    TComponent Owner(nullptr);
    // Owned by the stack-held Owner, so the timer is freed when the block ends.
    auto* Timer = new TTimer(&Owner);
    Timer->SetInterval(1);
    Timer->SetOnTimer([&Ticks](TObject*) { ++Ticks; });
    EXPECT_TRUE(PumpUntil([&Ticks] { return Ticks > 0; }));
  }
  int Seen = Ticks;
  PumpFor(30ms);
  EXPECT_EQ(Ticks, Seen);
}

TEST(TTimer, TicksOnlyOnTheThreadThatCreatedIt) {
  std::promise<void> Created;
  std::promise<void> OthersPumped;
  // Atomic because the creator thread's handler writes it while the main thread reads it.
  std::atomic<int> Ticks{0};
  std::thread Creator([&] {
    TTimer Timer(nullptr);
    Timer.SetInterval(1);
    Timer.SetOnTimer([&](TObject*) { ++Ticks; });
    Created.set_value();
    OthersPumped.get_future().wait();  // not pumped here until the other thread is done
    EXPECT_TRUE(PumpUntil([&] { return Ticks > 0; }));
  });
  Created.get_future().wait();
  PumpFor(30ms);  // this thread's loop has no timer of the creator's
  // No tick reached the main thread, even though the timer was due many times during its pumping.
  EXPECT_EQ(Ticks, 0);
  OthersPumped.set_value();
  Creator.join();
}

}  // namespace
