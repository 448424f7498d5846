// Process services: pausing, ending at once, randomness from the operating system, and the
// recursive lock that stands in for a critical section.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace Orvanta::Platform {

void SleepMilliseconds(unsigned Milliseconds);

// Ends the process now with Code; no destructors or exit handlers run.
[[noreturn]] void ExitProcessNow(int Code);

// Starts Program with Arguments (those after the program's own name) detached: in a session of its
// own, its standard streams on /dev/null, no other descriptor of this process inherited, the
// environment this process has. Not waited for. False when it could not be started.
bool SpawnDetached(const std::string& Program, const std::vector<std::string>& Arguments);

// Fills Buffer with bytes from the kernel's random source (getrandom).
void OsRandomBytes(void* Buffer, size_t Length);
uint32_t OsRandom32();

// A critical section: recursive, so the owning thread may enter it again.
class CriticalSection {
 public:
  void Enter() { Mutex.lock(); }
  void Leave() { Mutex.unlock(); }
  bool TryEnter() { return Mutex.try_lock(); }

 private:
  std::recursive_mutex Mutex;
};

}  // namespace Orvanta::Platform
