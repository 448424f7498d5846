// Times whole CGI requests: each program is started as a web server starts a CGI program
// (crafted environment, pipes for standard input and output), its answer is read to the end
// and it is waited for. Programs come in pairs, a C program and the Orvanta program linked the
// same way (dynamic with dynamic, static with static); each pair must give the same answer.
// All programs run in every round, in an order that rotates from round to round. Reported:
// the minimum, 10th percentile and median of each, and each Orvanta program's ratio to its C
// peer (the 10th percentile is the steady figure on a busy machine).
// Usage: cgi_startup RUNS C_PROGRAM ORVANTA_PROGRAM [C_PROGRAM ORVANTA_PROGRAM]...
#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
double Seconds() {
  timespec Ts;
  clock_gettime(CLOCK_MONOTONIC, &Ts);
  return Ts.tv_sec + Ts.tv_nsec / 1e9;
}

// One request; returns its duration, or a negative value when the program failed.
double RunOnce(const char* Program, std::string& Answer) {
  static char* const Environment[] = {const_cast<char*>("SERVER_SOFTWARE=lighttpd/1.4.69"),
                                      const_cast<char*>("GATEWAY_INTERFACE=CGI/1.1"),
                                      const_cast<char*>("REQUEST_METHOD=GET"),
                                      const_cast<char*>("SCRIPT_NAME=/cgi-bin/empty"),
                                      const_cast<char*>("QUERY_STRING="),
                                      const_cast<char*>("REMOTE_ADDR=127.0.0.1"),
                                      nullptr};
  int Out[2];
  if (pipe2(Out, O_CLOEXEC) != 0) return -1;
  double Start = Seconds();
  pid_t Pid = fork();
  if (Pid == 0) {
    int Null = open("/dev/null", O_RDONLY);
    dup2(Null, 0);
    dup2(Out[1], 1);
    char* const Argv[] = {const_cast<char*>(Program), nullptr};
    execve(Program, Argv, Environment);
    _exit(127);
  }
  close(Out[1]);
  Answer.clear();
  char Chunk[4096];
  ssize_t N;
  while ((N = read(Out[0], Chunk, sizeof Chunk)) > 0) Answer.append(Chunk, static_cast<size_t>(N));
  close(Out[0]);
  int Status = 0;
  waitpid(Pid, &Status, 0);
  double Elapsed = Seconds() - Start;
  return WIFEXITED(Status) && WEXITSTATUS(Status) == 0 ? Elapsed : -1;
}
}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 4 || (argc - 2) % 2 != 0) {
    std::fprintf(stderr,
                 "usage: %s RUNS C_PROGRAM ORVANTA_PROGRAM [C_PROGRAM ORVANTA_PROGRAM]...\n",
                 argv[0]);
    return 2;
  }
  const int Runs = std::atoi(argv[1]);
  const int Count = argc - 2;
  std::vector<std::vector<double>> Times(static_cast<size_t>(Count));
  std::vector<std::string> Answers(static_cast<size_t>(Count));
  for (int Round = -10; Round < Runs; ++Round) {  // ten warm-up rounds, not counted
    for (int Turn = 0; Turn < Count; ++Turn) {
      const int P = (Turn + Round + 10) % Count;
      std::string Answer;
      const double T = RunOnce(argv[P + 2], Answer);
      if (T < 0) {
        std::fprintf(stderr, "%s failed\n", argv[P + 2]);
        return 1;
      }
      if (Round >= 0) Times[static_cast<size_t>(P)].push_back(T);
      Answers[static_cast<size_t>(P)] = Answer;
    }
  }
  std::vector<double> Min(static_cast<size_t>(Count)), P10(Min), Median(Min);
  for (int P = 0; P < Count; ++P) {
    auto& T = Times[static_cast<size_t>(P)];
    std::sort(T.begin(), T.end());
    Min[static_cast<size_t>(P)] = T[0];
    P10[static_cast<size_t>(P)] = T[T.size() / 10];
    Median[static_cast<size_t>(P)] = T[T.size() / 2];
  }
  int Status = 0;
  for (int P = 0; P < Count; ++P) {
    const size_t Peer = static_cast<size_t>(P - P % 2);
    std::printf("%-44s min %7.1f us  p10 %7.1f us  median %7.1f us", argv[P + 2],
                Min[static_cast<size_t>(P)] * 1e6, P10[static_cast<size_t>(P)] * 1e6,
                Median[static_cast<size_t>(P)] * 1e6);
    if (P % 2 == 1) {
      std::printf("  ratio to its C peer: p10 %.2f, median %.2f",
                  P10[static_cast<size_t>(P)] / P10[Peer],
                  Median[static_cast<size_t>(P)] / Median[Peer]);
      if (Answers[static_cast<size_t>(P)] != Answers[Peer]) {
        std::printf("  DIFFERENT ANSWER");
        Status = 1;
      }
    }
    std::printf("\n");
  }
  return Status;
}
