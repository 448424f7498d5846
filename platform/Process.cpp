#include "Process.hpp"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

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

bool SpawnDetached(const std::string& Program, const std::vector<std::string>& Arguments) {
  posix_spawn_file_actions_t Actions;
  posix_spawnattr_t Attributes;
  if (::posix_spawn_file_actions_init(&Actions) != 0) return false;
  if (::posix_spawnattr_init(&Attributes) != 0) {
    ::posix_spawn_file_actions_destroy(&Actions);
    return false;
  }
  // A web server waits for the end of its CGI program's output: the detached program must
  // hold none of the pipes the program it was started from holds.
  for (int Fd = 0; Fd <= 2; ++Fd)
    ::posix_spawn_file_actions_addopen(&Actions, Fd, "/dev/null", Fd == 0 ? O_RDONLY : O_WRONLY, 0);
  ::posix_spawn_file_actions_addclosefrom_np(&Actions, 3);
  ::posix_spawnattr_setflags(&Attributes, POSIX_SPAWN_SETSID);
  std::vector<char*> Argv;
  Argv.push_back(const_cast<char*>(Program.c_str()));
  for (const std::string& Argument : Arguments) Argv.push_back(const_cast<char*>(Argument.c_str()));
  Argv.push_back(nullptr);
  pid_t Pid = 0;
  const int Result =
      ::posix_spawn(&Pid, Program.c_str(), &Actions, &Attributes, Argv.data(), environ);
  ::posix_spawnattr_destroy(&Attributes);
  ::posix_spawn_file_actions_destroy(&Actions);
  return Result == 0;
}

uint32_t OsRandom32() {
  uint32_t Value = 0;
  OsRandomBytes(&Value, sizeof Value);
  return Value;
}

}  // namespace Orvanta::Platform
