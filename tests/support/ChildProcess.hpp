// Runs a program as a child process with a crafted environment and standard input, and
// collects its standard output and exit status: how a web server runs a CGI program.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace OrvantaTest {

struct ChildResult {
  std::string Output;
  int ExitCode = -1;  // -1 when it did not exit normally (signal, timeout)
};

// Runs Program with Arguments (argv[0] is Program), exactly the variables of Environment,
// Input on its standard input; gives up after TimeoutSeconds and kills it.
ChildResult RunChild(const std::string& Program, const std::vector<std::string>& Arguments,
                     const std::map<std::string, std::string>& Environment,
                     const std::string& Input, int TimeoutSeconds = 20);

// Starts Program with Arguments (argv[0] is Program) and exactly the variables of
// Environment, its standard input and output pipes to the caller (its errors go to ours).
// Returns its pid, with ToChild and FromChild the caller's ends; -1 when it could not start.
pid_t StartPiped(const std::string& Program, const std::vector<std::string>& Arguments,
                 const std::map<std::string, std::string>& Environment, int& ToChild,
                 int& FromChild);

// A fresh folder under the system's temporary folder, removed with its files by the destructor.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::string& Path() const { return FPath; }
  std::string File(const std::string& Name) const { return FPath + "/" + Name; }
  // Writes Content to the file Name in the folder and returns its full name.
  std::string Write(const std::string& Name, const std::string& Content) const;
  std::string Read(const std::string& Name) const;  // empty when missing
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

 private:
  std::string FPath;
};

std::string ReadFileText(const std::string& Path);  // empty when missing

}  // namespace OrvantaTest
