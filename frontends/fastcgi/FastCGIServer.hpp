// The FastCGI serving loop, shared by the FastCGI engine and by the server-API hosts in
// tools/: a pool of worker threads accepting requests on one listening socket, each serving
// one request at a time, until a termination signal lets the running requests finish.
#pragma once

#include <functional>

struct FCGX_Request;

namespace Orvanta {

// Called on a worker thread for each accepted request; the loop finishes the request (drains
// what is left of its body, closes its streams) after it returns.
using TFastCGIRequestHandler = std::function<void(FCGX_Request& Request)>;

// Serves the requests that arrive on ListeningSocket with Threads worker threads (at least
// one) until SIGTERM, SIGINT or SIGHUP, then waits for the running requests to finish.
void ServeFastCGIRequests(int ListeningSocket, int Threads, const TFastCGIRequestHandler& Handle);

// The worker threads asked for by ORVANTA_FASTCGI_THREADS, or Default when it is unset or
// not a positive number.
int FastCGIThreadsSetting(int Default);

}  // namespace Orvanta
