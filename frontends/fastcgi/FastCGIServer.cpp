#include "FastCGIServer.hpp"

#include <fcgiapp.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "../../engine/HttpEng.hpp"
#include "../../platform/Signals.hpp"
#include "FastCGIEng.hpp"

namespace Orvanta {

namespace {
// Reads what is left of a request's body. A server that keeps its connection for the next
// request may still be sending the body (or its end mark) of this one after the answer: left
// unread, those records would be taken for the next request's, and the connection would break.
void DrainInput(FCGX_Stream* In) {
  char Discard[8192];
  while (FCGX_GetStr(Discard, sizeof Discard, In) > 0) {
  }
}
}  // namespace

// The signals are taken by this thread alone; the workers serve until the listening socket is
// shut, then finish the request they hold.
void ServeFastCGIRequests(int ListeningSocket, int Threads, const TFastCGIRequestHandler& Handle) {
  Platform::IgnoreBrokenPipes();
  Platform::BlockTerminationSignals();
  std::atomic<bool> Stopping{false};
  // The workers accept at the same time, with no lock between them: a worker whose server
  // keeps its connection open reads the next request from it inside FCGX_Accept_r, and must
  // not wait behind another worker blocked in accept() for a new connection.
  auto Worker = [&] {
    FCGX_Request Request;
    FCGX_InitRequest(&Request, ListeningSocket, FCGI_FAIL_ACCEPT_ON_INTR);
    while (!Stopping) {
      if (FCGX_Accept_r(&Request) < 0) break;
      Handle(Request);
      DrainInput(Request.in);
      FCGX_Finish_r(&Request);
    }
    FCGX_Free(&Request, 1);
  };
  std::vector<std::thread> Pool;
  for (int I = 0; I < std::max(Threads, 1); ++I) Pool.emplace_back(Worker);
  Platform::WaitForTerminationSignal();
  Stopping = true;
  FCGX_ShutdownPending();
  Platform::StopAccepting(ListeningSocket);
  RemoveFastCGISocketFile();
  for (std::thread& Thread : Pool) Thread.join();
}

int FastCGIThreadsSetting(int Default) {
  const int Threads = StrToIntDef(GetEnvVar("ORVANTA_FASTCGI_THREADS"), 0);
  return Threads > 0 ? Threads : Default;
}

}  // namespace Orvanta
