// Waiting in tests for something another process does: a condition polled until it holds or a
// bound passes, and whether a process has ended.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "ChildProcess.hpp"

namespace OrvantaTest {

// Polls Condition until it holds or Limit passes; true when it held in time.
template <typename TCondition>
bool WaitUntil(TCondition Condition, std::chrono::milliseconds Limit) {
  const auto Deadline = std::chrono::steady_clock::now() + Limit;
  while (!Condition()) {
    if (std::chrono::steady_clock::now() >= Deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A process that ended: no longer there, or a zombie nobody reaps.
inline bool ProcessEnded(int Pid) {
  const std::string Stat = ReadFileText("/proc/" + std::to_string(Pid) + "/stat");
  const size_t Paren = Stat.rfind(')');
  return Paren == std::string::npos || Stat.substr(Paren + 2, 1) == "Z";
}

}  // namespace OrvantaTest
