/*
 * Runs programs with their standard input and output on pipes. StartPiped forks and execs the
 * program with exactly the given arguments and environment. RunChild feeds the input, collects the
 * output under a deadline and reaps the exit code. TempFolder creates a private directory and
 * removes it with everything inside. ReadFileText reads a whole file as bytes.
 */
#include "ChildProcess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace OrvantaTest {

namespace {

// The argument and environment vectors execve takes; the strings live as long as the object.
struct ExecVectors {
  ExecVectors(const std::string& Program, const std::vector<std::string>& Arguments,
              const std::map<std::string, std::string>& Environment) {
    Strings.push_back(Program);
    Strings.insert(Strings.end(), Arguments.begin(), Arguments.end());
    // Count marks where the arguments end. For example, Program "p", Arguments {"a"} and
    // Environment {X: "1"} give Argv {p, a, null} and Envp {X=1, null}.
    const size_t Count = Strings.size();
    for (const auto& [Name, Value] : Environment) Strings.push_back(Name + "=" + Value);
    // Pointers are taken only after every string is pushed, since a later push could reallocate
    // Strings and move the short strings' characters.
    for (size_t I = 0; I < Strings.size(); ++I)
      (I < Count ? Argv : Envp).push_back(Strings[I].data());
    Argv.push_back(nullptr);
    Envp.push_back(nullptr);
  }
  std::vector<std::string> Strings;
  std::vector<char*> Argv, Envp;  // null-terminated
};

}  // namespace

pid_t StartPiped(const std::string& Program, const std::vector<std::string>& Arguments,
                 const std::map<std::string, std::string>& Environment, int& ToChild,
                 int& FromChild) {
  int In[2], Out[2];
  // O_CLOEXEC keeps the pipe ends from reaching the executed program; dup2 onto 0 and 1 makes
  // copies without that flag.
  if (pipe2(In, O_CLOEXEC) != 0) return -1;
  if (pipe2(Out, O_CLOEXEC) != 0) {
    close(In[0]);
    close(In[1]);
    return -1;
  }
  // The vectors are built before fork, so the child does nothing but dup2, execve and _exit.
  ExecVectors Exec(Program, Arguments, Environment);
  const pid_t Pid = fork();
  if (Pid == 0) {
    dup2(In[0], 0);
    dup2(Out[1], 1);
    execve(Program.c_str(), Exec.Argv.data(), Exec.Envp.data());
    // Exit code 127 reports a failed execve; _exit skips the parent's atexit handlers and stdio
    // flushing.
    _exit(127);
  }
  // The parent closes the child's ends so that the child's exit shows up as end-of-file on
  // FromChild.
  close(In[0]);
  close(Out[1]);
  if (Pid < 0) {
    close(In[1]);
    close(Out[0]);
    return -1;
  }
  ToChild = In[1];
  FromChild = Out[0];
  return Pid;
}

ChildResult RunChild(const std::string& Program, const std::vector<std::string>& Arguments,
                     const std::map<std::string, std::string>& Environment,
                     const std::string& Input, int TimeoutSeconds) {
  ChildResult Result;
  int InFd = -1, OutFd = -1;
  const pid_t Pid = StartPiped(Program, Arguments, Environment, InFd, OutFd);
  if (Pid < 0) return Result;
  // With SIGPIPE ignored, writing to a child that has closed its input fails with EPIPE instead of
  // ending the test process.
  signal(SIGPIPE, SIG_IGN);
  // Feed the input and drain the output together, so that neither side blocks the other.
  size_t Written = 0;
  // With no input, the pipe is closed at once so the child sees end of input immediately.
  if (Input.empty()) {
    close(InFd);
    InFd = -1;
  }
  time_t Deadline = time(nullptr) + TimeoutSeconds;
  bool OutOpen = true;
  while (OutOpen && time(nullptr) < Deadline) {
    pollfd Fds[2] = {{OutFd, POLLIN, 0}, {InFd, POLLOUT, 0}};
    // The 200 ms timeout lets the whole-second deadline be checked regularly while the child is
    // quiet.
    if (poll(Fds, InFd >= 0 ? 2 : 1, 200) < 0 && errno != EINTR) break;
    if (Fds[0].revents != 0) {
      char Chunk[65536];
      ssize_t N = read(OutFd, Chunk, sizeof Chunk);
      if (N > 0)
        Result.Output.append(Chunk, static_cast<size_t>(N));
      else if (N == 0 || errno != EINTR)
        OutOpen = false;
    }
    if (InFd >= 0 && Fds[1].revents != 0) {
      ssize_t N = write(InFd, Input.data() + Written, Input.size() - Written);
      if (N > 0) Written += static_cast<size_t>(N);
      // A write error also stops feeding the input, but the output keeps being drained.
      if (N < 0 || Written == Input.size()) {
        close(InFd);
        InFd = -1;
      }
    }
  }
  if (InFd >= 0) close(InFd);
  close(OutFd);
  // If the output is still open here, the deadline passed; the kill keeps waitpid from blocking.
  if (OutOpen) kill(Pid, SIGKILL);
  int Status = 0;
  waitpid(Pid, &Status, 0);
  // A child ended by a signal leaves ExitCode at its default value.
  if (WIFEXITED(Status)) Result.ExitCode = WEXITSTATUS(Status);
  return Result;
}

TempFolder::TempFolder() {
  std::string Template = std::filesystem::temp_directory_path().string() + "/orvanta-test-XXXXXX";
  // If mkdtemp fails, FPath stays empty, and the destructor removes nothing.
  if (mkdtemp(Template.data()) != nullptr) FPath = Template;
}

TempFolder::~TempFolder() {
  std::error_code Ignored;
  if (!FPath.empty()) std::filesystem::remove_all(FPath, Ignored);
}

std::string TempFolder::Write(const std::string& Name, const std::string& Content) const {
  // The temporary stream is flushed and closed at the end of this statement, before the path is
  // returned.
  std::ofstream(File(Name), std::ios::binary) << Content;
  return File(Name);
}

std::string TempFolder::Read(const std::string& Name) const {
  return ReadFileText(File(Name));
}

std::string ReadFileText(const std::string& Path) {
  // A file that cannot be opened yields an empty string.
  std::ifstream File(Path, std::ios::binary);
  std::ostringstream Text;
  Text << File.rdbuf();
  return Text.str();
}

}  // namespace OrvantaTest
