// Whether another thread of the test program is blocked: a test that must act while a thread
// waits (in its event loop, for a lock) waits for that instead of pausing a fixed time.
#pragma once

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace OrvantaTest {

// The calling thread's own number, as /proc names it.
inline pid_t ThreadNumber() {
  return static_cast<pid_t>(::syscall(SYS_gettid));
}

// Waits until thread Tid of this process sleeps (blocked, waiting for something); false if it
// does not within a generous limit (a safety net against hanging, not a measure of speed).
inline bool WaitUntilAsleep(pid_t Tid) {
  const std::string Stat = "/proc/self/task/" + std::to_string(Tid) + "/stat";
  const auto Limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < Limit) {
    std::ifstream File(Stat);
    std::string Text;
    std::getline(File, Text);
    // "tid (name) STATE ...": the name may hold blanks, the state follows its last ')'.
    const size_t Close = Text.rfind(')');
    if (Close != std::string::npos && Close + 2 < Text.size() && Text[Close + 2] == 'S')
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace OrvantaTest
