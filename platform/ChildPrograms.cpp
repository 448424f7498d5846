/*
 * Starts a child program with posix_spawn in a process group of its own, waits for it against a
 * deadline, kills it along with that group, and makes and removes a scratch folder. After TimedOut
 * or StopRequested the child still runs, and KillChildProgram must end and reap it.
 */
#include "ChildPrograms.hpp"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "Files.hpp"
#include "Signals.hpp"

namespace Orvanta::Platform {

namespace {
int ExitCodeOf(int Status) {
  // A child ended by a signal has no exit status, hence -1.
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

// True when Pid has ended (reaped, ExitCode set).
bool Reaped(int Pid, int& ExitCode) {
  int Status = 0;
  const pid_t Done = ::waitpid(Pid, &Status, WNOHANG);
  // waitpid gives 0 while the child runs and -1 on error, and both read as not ended.
  if (Done != Pid) return false;
  ExitCode = ExitCodeOf(Status);
  return true;
}
}  // namespace

bool StartChildProgram(const std::vector<std::string>& Arguments,
                       const std::vector<std::string>& Environment, int& Pid, std::string& Error) {
  if (Arguments.empty()) {
    Error = "Cannot start program: no program named";
    return false;
  }
  std::vector<char*> Argv, Envp;
  // posix_spawn takes non-const pointers but does not change the strings.
  for (const std::string& A : Arguments) Argv.push_back(const_cast<char*>(A.c_str()));
  Argv.push_back(nullptr);
  for (const std::string& E : Environment) Envp.push_back(const_cast<char*>(E.c_str()));
  Envp.push_back(nullptr);

  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t Attributes;
  posix_spawnattr_init(&Attributes);
  // The child starts with no signal blocked, and the ones a host blocks or ignores (the
  // termination signals, broken pipes) back at their defaults.
  sigset_t None, Defaults;
  sigemptyset(&None);
  sigemptyset(&Defaults);
  for (int Signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM})
    sigaddset(&Defaults, Signal);
  posix_spawnattr_setsigmask(&Attributes, &None);
  posix_spawnattr_setsigdefault(&Attributes, &Defaults);
  // Group 0 makes the child lead a new group numbered by its pid, which kill(-Pid) in
  // KillChildProgram targets.
  posix_spawnattr_setpgroup(&Attributes, 0);
  posix_spawnattr_setflags(&Attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  pid_t Child = -1;
  const int Result =
      ::posix_spawn(&Child, Argv[0], &Actions, &Attributes, Argv.data(), Envp.data());
  posix_spawnattr_destroy(&Attributes);
  posix_spawn_file_actions_destroy(&Actions);
  // posix_spawn returns the error number instead of setting errno.
  if (Result != 0) {
    Error = "Cannot start program " + Arguments[0] + ": " + ErrorText(Result);
    return false;
  }
  Pid = Child;
  return true;
}

// Waits in poll() on a descriptor that turns readable when the child ends (pidfd) and one
// that does when a termination signal arrives (signalfd), so neither is noticed late.
ChildWait WaitForChildProgram(int Pid, int TimeoutMilliseconds, int& ExitCode) {
  const int PidFd = static_cast<int>(::syscall(SYS_pidfd_open, Pid, 0));
  // Without a pidfd the wait fails and the child is left unreaped.
  if (PidFd < 0) return ChildWait::Failed;
  // This is -1 when no signal descriptor is available, and poll then watches the pidfd alone.
  const int SignalFd = OpenTerminationSignalDescriptor();
  using Clock = std::chrono::steady_clock;
  const auto Deadline = Clock::now() + std::chrono::milliseconds(TimeoutMilliseconds);
  ChildWait Result = ChildWait::TimedOut;
  for (;;) {
    // The reap check runs before every poll, so a child that has already ended needs no wait; with
    // a 0 ms timeout, Left is 0 and TimedOut is returned.
    if (Reaped(Pid, ExitCode)) {
      Result = ChildWait::Exited;
      break;
    }
    const auto Left =
        std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now()).count();
    if (Left <= 0) break;
    pollfd Fds[2] = {{PidFd, POLLIN, 0}, {SignalFd, POLLIN, 0}};
    const int Ready = ::poll(Fds, SignalFd >= 0 ? 2 : 1, static_cast<int>(Left));
    // EINTR only loops back to reap and to work out the time left again.
    if (Ready < 0 && errno != EINTR) {
      Result = ChildWait::Failed;
      break;
    }
    if (SignalFd >= 0 && (Fds[1].revents & POLLIN)) {
      // The signal stays unread in the descriptor, so it is still pending for the caller.
      Result = ChildWait::StopRequested;
      break;
    }
  }
  if (SignalFd >= 0) ::close(SignalFd);
  ::close(PidFd);
  return Result;
}

void KillChildProgram(int Pid) {
  ::kill(-Pid, SIGKILL);
  ::kill(Pid, SIGKILL);
  int Status = 0;
  // The wait blocks and is repeated only when a signal interrupts it.
  while (::waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
  }
}

bool CreateScratchFolder(const std::string& Parent, const std::string& Prefix, std::string& Path,
                         std::string& Error) {
  std::string Template = Parent + "/" + Prefix + "XXXXXX";
  // mkdtemp replaces XXXXXX in Template and creates the folder with mode 0700.
  if (::mkdtemp(Template.data()) == nullptr) {
    Error = FileErrorMessage("create", Template, LastErrorText());
    return false;
  }
  Path = Template;
  return true;
}

bool RemoveScratchFolder(const std::string& Path) {
  for (const DirEntry& Entry : ListDirectory(Path, "*", false))
    if (!Entry.IsDirectory) ::unlink((Path + "/" + Entry.Name).c_str());
  return ::rmdir(Path.c_str()) == 0;
}

}  // namespace Orvanta::Platform
