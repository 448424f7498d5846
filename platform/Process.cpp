#include "Process.hpp"

#include <errno.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

namespace Orvanta::Platform {

void SleepMilliseconds(unsigned Milliseconds) {
  struct timespec Wait {
    static_cast<time_t>(Milliseconds / 1000), static_cast<long>(Milliseconds % 1000) * 1000000L
  };
  while (::nanosleep(&Wait, &Wait) != 0 && errno == EINTR) {
  }
}

void ExitProcessNow(int Code) {
  ::_exit(Code);
}

void OsRandomBytes(void* Buffer, size_t Length) {
  unsigned char* P = static_cast<unsigned char*>(Buffer);
  while (Length > 0) {
    ssize_t N = ::getrandom(P, Length, 0);
    if (N < 0) {
      if (errno == EINTR) continue;
      // The kernel source is always there on Linux >= 3.17; fall back to the clock so the
      // caller never gets uninitialised bytes.
      struct timespec Ts;
      ::clock_gettime(CLOCK_MONOTONIC, &Ts);
      unsigned long Mix =
          static_cast<unsigned long>(Ts.tv_nsec) ^ static_cast<unsigned long>(::getpid());
      for (size_t I = 0; I < Length; ++I) {
        Mix = Mix * 6364136223846793005UL + 1442695040888963407UL;
        P[I] = static_cast<unsigned char>(Mix >> 56);
      }
      return;
    }
    P += N;
    Length -= static_cast<size_t>(N);
  }
}

uint32_t OsRandom32() {
  uint32_t Value = 0;
  OsRandomBytes(&Value, sizeof Value);
  return Value;
}

}  // namespace Orvanta::Platform
