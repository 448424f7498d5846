// A program running beside the test (a display server, a window): its standard output is read
// line by line with a deadline, and it is stopped (SIGTERM, then SIGKILL) when the object goes.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace OrvantaTest {

class BackgroundProcess {
 public:
  // Starts Program with Arguments (argv[0] is Program) and exactly the variables of
  // Environment; its standard input and output are pipes to the test, its errors go to ours.
  BackgroundProcess(const std::string& Program, const std::vector<std::string>& Arguments,
                    const std::map<std::string, std::string>& Environment);
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  bool Started() const { return FPid > 0; }
  // The next line of its output, without the newline; false when none came within TimeoutMs
  // or the output ended.
  bool ReadLine(std::string& Line, int TimeoutMs);
  // Ends its standard input.
  void CloseInput();

 private:
  pid_t FPid = -1;
  int FIn = -1;
  int FOut = -1;
  std::string FBuffer;
};

}  // namespace OrvantaTest
