// Running another program as a child and waiting for it within a deadline, as a host that
// plays the web server's side does: start it with an environment of the caller's choosing,
// wait until it ends, a deadline passes or this process is asked to stop, and kill it (with
// whatever it started) when it must not go on. Also the private scratch folder such a host
// keeps a request's files in.
#pragma once

#include <string>
#include <vector>

namespace Orvanta::Platform {

// Starts Arguments[0] with Arguments as its command line and exactly Environment
// ("NAME=value" strings) in a process group of its own. Its standard input and output are
// /dev/null; its standard error is this process's. The caller should have blocked the
// termination signals (BlockTerminationSignals) to wait with WaitForChildProgram; the child
// starts with them unblocked. False with Error set ("Cannot start program <path>: <reason>").
bool StartChildProgram(const std::vector<std::string>& Arguments,
                       const std::vector<std::string>& Environment, int& Pid, std::string& Error);

enum class ChildWait { Exited, TimedOut, StopRequested, Failed };
// Waits up to TimeoutMilliseconds for the child Pid to end and reaps it: Exited with its exit
// code (-1 when a signal ended it). StopRequested when SIGTERM, SIGINT or SIGHUP arrived for
// this process first (they must be blocked); the child then still runs.
ChildWait WaitForChildProgram(int Pid, int TimeoutMilliseconds, int& ExitCode);

// Kills the child Pid and everything in its process group, and reaps it.
void KillChildProgram(int Pid);

// Creates a new folder readable by its owner alone (0700) under Parent, named Prefix followed
// by random characters. False with Error set.
bool CreateScratchFolder(const std::string& Parent, const std::string& Prefix, std::string& Path,
                         std::string& Error);
// Removes Path with the files in it (one level: the scratch folder holds no folders).
bool RemoveScratchFolder(const std::string& Path);

}  // namespace Orvanta::Platform
