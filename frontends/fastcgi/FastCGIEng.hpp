// The FastCGI engine: the program stays running and answers many requests, each on one of a
// pool of worker threads, through one engine object. Server variables come from the request's
// FastCGI parameters, the body from its input stream, and the answer goes to its output
// stream; everything else (automatic header, buffering, uploads, sessions, cookies, pictures,
// error routing, the log) behaves as under standard CGI.
//
// A program linked with this library (Orvanta::FastCGI) needs no change: the standard CGI
// engine's CreateEngine hands the program to this engine when it was started as a FastCGI
// application, which is either
//   - by the web server, with the listening socket on descriptor 0 (lighttpd's bin-path,
//     Apache's mod_fcgid), or
//   - on its own, with "--fastcgi=ADDRESS" as first argument or ORVANTA_FASTCGI_LISTEN=ADDRESS
//     in the environment, ADDRESS being "127.0.0.1:PORT", ":PORT" (loopback) or the path of a
//     Unix socket (nginx's fastcgi_pass, Apache's mod_proxy_fcgi).
// ORVANTA_FASTCGI_THREADS sets the number of worker threads. SIGTERM, SIGINT or SIGHUP let the
// running requests finish; then the program ends.
#pragma once

#include <atomic>
#include <string>

#include "../../engine/EngineSettings.hpp"
#include "../../engine/HttpEng.hpp"

namespace Orvanta {

class TFastCGIEngine : public THttpEngine {
 public:
  explicit TFastCGIEngine(TComponent* AOwner);

  // Worker threads, each serving one request at a time. The application's handlers run on
  // all of them at once: what they share (their own globals, a dataset, a file) they guard
  // with CriticalEnter/CriticalExit.
  int Threads = 8;

  // Makes an engine owned by AOwner with Settings.
  static TFastCGIEngine* CreateEngine(TComponent* AOwner, const TEngineSettings& Settings);

  // Serves the requests that arrive on ListeningSocket until a termination signal, then waits
  // for the running requests to finish. OnLastExecRequest fires once, after the last one.
  void Serve(int ListeningSocket);

  void InitRequest() override;
  void StartHttpHeader() override;  // "Status: 200 OK", the status line of FastCGI
  // A redirect (a first "Location" header) also carries "Status: 302 Found".
  void StartRedirectHeader() override;
  void Put(const std::string& S) override;
  void PutBinary(const void* Buffer, int Len) override;
  int ReadBinary(void* Buffer, int Len) override;
  std::string ServerVar(const std::string& Name) override;
  std::string FormVar(const std::string& Name, const std::string& Default = "") override;
  std::unique_ptr<TStringList> FormVarNames() override;
  bool ValidEngine() override { return true; }

 private:
  void Write(const void* Buffer, int Len);
  std::atomic<bool> FFirstRequestDone{false};
};

// The listening socket this program was started to serve FastCGI on, or -1 when it was
// started otherwise. Opens the socket when an address was given. Raises Exception when the
// address cannot be listened on.
int FastCGIListeningSocket();

// Removes the Unix socket file that FastCGIListeningSocket made, once the program has stopped
// accepting, so that a stopped program leaves nothing behind; nothing for a TCP address or a
// socket the web server handed over (the server owns that one).
void RemoveFastCGISocketFile();

}  // namespace Orvanta
