// Ending a serving program cleanly: the termination signals waited for on one thread while
// worker threads serve, and broken connections that must not end the process.
#pragma once

namespace Orvanta::Platform {

// Blocks SIGTERM, SIGINT and SIGHUP in the calling thread and in every thread it starts
// afterwards, so that WaitForTerminationSignal alone receives them. Call it before starting
// worker threads.
void BlockTerminationSignals();
// Waits until SIGTERM, SIGINT or SIGHUP arrives (they must be blocked); returns its number.
int WaitForTerminationSignal();
// A descriptor that turns readable while SIGTERM, SIGINT or SIGHUP is pending (they must be
// blocked), for waiting on them in poll() beside other descriptors; -1 on failure. The
// caller closes it.
int OpenTerminationSignalDescriptor();
// A write to a connection the peer has closed fails with an error instead of ending the
// process with SIGPIPE.
void IgnoreBrokenPipes();
// Makes every thread blocked in accept() on ListeningSocket return, and later accepts fail
// at once, so that workers can finish their requests and stop.
void StopAccepting(int ListeningSocket);

}  // namespace Orvanta::Platform
