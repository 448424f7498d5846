// Pumping the calling thread's event loop until something has happened.
#pragma once

#include <chrono>
#include <functional>

#include "platform/EventLoop.hpp"

namespace OrvantaTest {

// Pumps the calling thread's loop until Done holds; false if it does not within a generous
// limit (a safety net against hanging, not a measure of speed).
inline bool PumpUntil(const std::function<bool()>& Done, int LimitSeconds = 20) {
  auto Limit = std::chrono::steady_clock::now() + std::chrono::seconds(LimitSeconds);
  while (!Done()) {
    if (std::chrono::steady_clock::now() > Limit) return false;
    Orvanta::Platform::WaitMessage(100);
    Orvanta::Platform::ProcessMessages();
  }
  return true;
}

}  // namespace OrvantaTest
