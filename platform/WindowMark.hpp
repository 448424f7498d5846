// Liveness marks and wake-ups between local processes. A program that shows a window titled
// after itself lets other processes see that it lives; here a title is an abstract Unix
// datagram socket named after it, which the kernel removes the moment its process ends, even
// when the process is killed. Datagrams sent to a title wake whoever holds it, so a process
// that waits for another can sleep until it is told instead of polling.
#pragma once

#include <string>

namespace Orvanta::Platform {

// True when a live process holds the title Title.
bool FindWindow(const std::string& Title);
// Gives the process the title Title for the rest of its life (a title held before is let
// go). Titles are exclusive: false when another live process holds Title already, which is
// how two copies of a program agree on which of them serves.
bool SetWindowText(const std::string& Title);
// True when this process itself holds Title through SetWindowText.
bool HoldsWindowText(const std::string& Title);
// The descriptor that becomes readable when a wake-up was sent to the process's title; -1
// without a title. Read it empty with DrainWakeUps.
int WindowWakeDescriptor();

// A title held by one object rather than by the process: a client that waits for an answer
// holds one named after its request, and is woken through it.
class TWakeUpPoint {
 public:
  TWakeUpPoint() = default;
  ~TWakeUpPoint();
  TWakeUpPoint(const TWakeUpPoint&) = delete;
  TWakeUpPoint& operator=(const TWakeUpPoint&) = delete;
  // Takes the title; false when another holder has it or the system refused.
  bool Hold(const std::string& Title);
  void Release();
  int Descriptor() const { return FFd; }  // readable after a wake-up; -1 when not held

 private:
  int FFd = -1;
};

// Wakes the holder of Title; nothing happens when nobody holds it or its queue is full (the
// holder is awake anyway then).
void WakeUp(const std::string& Title);
// Reads every wake-up waiting on Fd, without blocking.
void DrainWakeUps(int Fd);

}  // namespace Orvanta::Platform
