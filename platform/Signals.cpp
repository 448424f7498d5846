#include "Signals.hpp"

#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>

#include <initializer_list>

namespace Orvanta::Platform {

namespace {
sigset_t TerminationSignals() {
  sigset_t Set;
  sigemptyset(&Set);
  for (int Signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&Set, Signal);
  return Set;
}
}  // namespace

void BlockTerminationSignals() {
  const sigset_t Set = TerminationSignals();
  pthread_sigmask(SIG_BLOCK, &Set, nullptr);
}

int WaitForTerminationSignal() {
  const sigset_t Set = TerminationSignals();
  int Signal = 0;
  while (sigwait(&Set, &Signal) != 0) {
  }
  return Signal;
}

int OpenTerminationSignalDescriptor() {
  const sigset_t Set = TerminationSignals();
  return ::signalfd(-1, &Set, SFD_CLOEXEC);
}

void IgnoreBrokenPipes() {
  struct sigaction Action = {};
  Action.sa_handler = SIG_IGN;
  sigemptyset(&Action.sa_mask);
  sigaction(SIGPIPE, &Action, nullptr);
}

// Shutting a listening socket down wakes the threads blocked in accept() on it (they return
// EINVAL), for TCP and Unix sockets alike.
void StopAccepting(int ListeningSocket) {
  ::shutdown(ListeningSocket, SHUT_RDWR);
}

}  // namespace Orvanta::Platform
