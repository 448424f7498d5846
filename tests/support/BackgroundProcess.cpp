/*
 * Starts a program beside the test through StartPiped and reads its standard output into a buffer,
 * handing it out line by line against a monotonic deadline. The destructor closes both pipes
 * first, then sends SIGTERM, polls for the exit for up to five seconds, and finally sends SIGKILL
 * and reaps the process.
 */
#include "BackgroundProcess.hpp"

#include "ChildProcess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace OrvantaTest {

namespace {
// Uses the monotonic clock in milliseconds, so deadlines do not move when the wall clock changes.
long long NowMs() {
  timespec T{};
  clock_gettime(CLOCK_MONOTONIC, &T);
  return T.tv_sec * 1000LL + T.tv_nsec / 1000000;
}
}  // namespace

BackgroundProcess::BackgroundProcess(const std::string& Program,
                                     const std::vector<std::string>& Arguments,
                                     const std::map<std::string, std::string>& Environment) {
  FPid = StartPiped(Program, Arguments, Environment, FIn, FOut);
}

BackgroundProcess::~BackgroundProcess() {
  CloseInput();
  if (FOut >= 0) close(FOut);
  // StartPiped failed and returned -1, so there is no process to stop or reap.
  if (FPid <= 0) return;
  kill(FPid, SIGTERM);
  // A bounded wait for it to end, then no more asking.
  for (long long Deadline = NowMs() + 5000; NowMs() < Deadline;) {
    if (waitpid(FPid, nullptr, WNOHANG) == FPid) return;
    // A poll on no descriptors is a plain 10 ms sleep between checks.
    poll(nullptr, 0, 10);
  }
  kill(FPid, SIGKILL);
  // The blocking wait reaps the killed process, so no zombie remains.
  waitpid(FPid, nullptr, 0);
}

void BackgroundProcess::CloseInput() {
  if (FIn >= 0) close(FIn);
  FIn = -1;
}

bool BackgroundProcess::ReadLine(std::string& Line, int TimeoutMs) {
  const long long Deadline = NowMs() + TimeoutMs;
  for (;;) {
    // Buffered lines are returned first, without waiting, even after the deadline has passed or
    // the output has ended.
    const size_t End = FBuffer.find('\n');
    if (End != std::string::npos) {
      Line = FBuffer.substr(0, End);
      FBuffer.erase(0, End + 1);
      return true;
    }
    const long long Left = Deadline - NowMs();
    if (FOut < 0 || Left <= 0) return false;
    pollfd P{FOut, POLLIN, 0};
    // On a timeout or an interrupt the loop goes round again; Left then drops to zero or below,
    // and the call returns false.
    if (poll(&P, 1, static_cast<int>(Left)) <= 0) continue;
    char Chunk[4096];
    const ssize_t N = read(FOut, Chunk, sizeof Chunk);
    // At end of output or on a read error, any partial line without a newline stays in FBuffer.
    if (N <= 0) return false;
    FBuffer.append(Chunk, static_cast<size_t>(N));
  }
}

}  // namespace OrvantaTest
