// The persistent CGI server: a CGI program that hands its request to one long-running copy
// of itself instead of starting up for every request. The process the web server starts (the
// client) queues its request in the queue file (CgiQueue.hpp) and waits; the server takes
// requests from the queue, serves them on its main thread or one thread each, and completes
// them. Client and server meet through files in the program's Temp folder; each side wakes
// the other at once through a wake-up point (platform/WindowMark.hpp), and polls as well, so
// a lost wake-up only costs a poll interval.
//
// The pieces here know nothing of what a request file holds or how an engine serves it: the
// standard CGI engine and the Win-CGI engine both build their server mode on them, each with
// its own poll interval, record names and way of serving.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "../../framework/Threads.hpp"
#include "CgiQueue.hpp"

namespace Orvanta {

// The names client and server agree on, all extending the temporary base name: the program's
// folder + "Temp/" (created when missing; the program's folder when it cannot be) + the
// program's file name.
class TCgiServerNames {
 public:
  // For the running program. CreateFolder makes the Temp folder when it is missing; without
  // it a missing Temp folder gives names in the program's folder, where a server that
  // could not make the Temp folder keeps its files.
  explicit TCgiServerNames(bool CreateFolder);
  // For the given base name (tests, and front ends with another folder).
  static TCgiServerNames ForBaseName(std::string BaseName);
  const std::string& BaseName() const { return FBase; }
  std::string QueueFile() const { return FBase + "_S"; }
  // The live server's title, which clients look for: the program's queue file names it, so
  // that copies of one program in different folders each have their own server.
  std::string ServerTitle() const { return QueueFile(); }
  // A request's file names: base name + "_C_" + client id + "_REQ" / "_OUT".
  std::string RequestFile(const std::string& ClientId) const;
  // The response file for a request file name ("_REQ" at its end replaced by "_OUT").
  static std::string ResponseFileFor(const std::string& RequestFile);
  // The title a waiting client holds for its request, through which the server wakes it.
  static std::string ClientTitle(const std::string& RecordName);

 private:
  TCgiServerNames() = default;
  std::string FBase;
};

// Seconds after which a request or response file that no queue record names is taken for the
// leftover of a client that died: longer than any client waits (180 s).
constexpr double LeftoverAgeSeconds = 200;
// A client gives up waiting when a live server's heartbeat is this old.
constexpr double HeartbeatTimeoutSeconds = 30;

// Start-up of every process of the program, before it serves or hands over: removes the
// queue of a server that is no longer alive (killed, or ended without its clean-up), and the
// request and response files that dead clients left ("_C_*" older than LeftoverAgeSeconds).
void RemoveServerLeftovers(const TCgiServerNames& Names);
// True when a live server has its queue up, so that a request can be handed to it.
bool CgiServerRunning(const TCgiServerNames& Names);

// The client's side of one request.
class TCgiServerClient {
 public:
  // RecordName is what the record names: the request's file (the standard engine's request
  // file, a Win-CGI profile file).
  TCgiServerClient(TCgiServerNames Names, std::string RecordName);

  // Queues the request, whose file the caller wrote: the record is appended and the server
  // woken. False when no live server has its queue up, or the queue stays busy.
  bool HandOver();
  // Starts a server with ServerArguments and hands over once its queue is up: tries every
  // RetryMilliseconds for up to StartMilliseconds.
  bool StartServerAndHandOver(const std::vector<std::string>& ServerArguments,
                              int StartMilliseconds, int RetryMilliseconds);

  enum class TWaitResult {
    Done,        // the server completed the request
    ServerGone,  // the queue went away: the server ended
    ServerBusy,  // the queue stayed locked
    ServerDied,  // the server's title is gone, or its heartbeat stopped
    TimedOut,    // no answer within the time allowed
    Stopped      // a quit or close message arrived for the process
  };
  // Waits up to TimeoutSeconds for the server to complete the request: woken by the server,
  // and polling every 100 ms. A server that died (its title gone) is seen at once; its queue
  // is removed so that the next request starts a new server.
  TWaitResult WaitForAnswer(int TimeoutSeconds = 180);

 private:
  bool RecordNameFits() const;  // a record holds at most 255 bytes of name
  TCgiServerNames FNames;
  std::string FRecordName;
};

// A request served on a thread of its own in the server's thread mode. Created running, it
// frees itself when done.
class TCGIRequestThread : public TThread {
 public:
  TCGIRequestThread(std::string AFileName, std::function<void(TCGIRequestThread&)> Body);
  const std::string FileName;  // the request's record name
  // The thread serving the calling thread's request; null on other threads.
  static TCGIRequestThread* Current();
  // Runs the request on the calling thread, for a thread that could not be started.
  void ServeHere();

 protected:
  void Execute() override;

 private:
  std::function<void(TCGIRequestThread&)> FBody;
};

// The server's side: its title, its queue, its poll.
class TCgiServer {
 public:
  explicit TCgiServer(TCgiServerNames Names);
  // Removes the queue (when it is still this server's) after the request threads finished.
  ~TCgiServer();
  TCgiServer(const TCgiServer&) = delete;
  TCgiServer& operator=(const TCgiServer&) = delete;

  const TCgiServerNames& Names() const { return FNames; }

  enum class TSetUpResult { Ready, OtherServerRunning, ServedByThisProcess, Failed };
  // Takes the server's title, then sets up the queue, keeping the records of clients that
  // queued before it was up. OtherServerRunning: a live server has the title, so this process
  // should end. ServedByThisProcess: another engine of this process (the standard and the
  // Win-CGI engine of one program share the queue) is the server already; the process goes
  // on serving through it. Failed: the queue file could not be made (Error says why).
  TSetUpResult SetUp(std::string& Error);

  // What differs between the front ends that poll.
  struct TPolling {
    unsigned IntervalMs = 50;
    // True for the records this server takes; the first pending record it refuses belongs to
    // another front end's server of the same program, and this server then stops polling.
    std::function<bool(const std::string& RecordName)> Takes;
    // Serves a taken record whose file exists (and completes it, or has it completed).
    std::function<void(const std::string& RecordName)> Serve;
    // Called when the queue file is gone after a poll: the server is told to stop.
    std::function<void()> QueueGone;
  };
  // Polls on the calling thread's event loop: every IntervalMs, at once when a client wakes
  // the server, and again at once after serving while requests are pending.
  void StartPolling(TPolling Polling);
  void StopPolling();
  bool Polling() const { return FTimer != 0; }

  // Completes a request: its record leaves the queue, its client is woken; DeleteFile also
  // removes the record's file (the standard engine's request file). The response must be
  // complete and closed before.
  void Complete(const std::string& RecordName, bool DeleteFile);

  // Runs Body for RecordName on a request thread of its own; at most MaxRequestThreads run at
  // once, and the poll takes no record while all are busy.
  void ServeOnThread(const std::string& RecordName, std::function<void(TCGIRequestThread&)> Body);
  static constexpr int MaxRequestThreads = 64;
  // Waits up to TimeoutSeconds until no request thread runs; true when none does.
  bool WaitForRequestThreads(int TimeoutSeconds);
  // How long the server's end waits for request threads still serving: as long as a client
  // waits for its answer.
  static constexpr int RequestThreadsEndSeconds = 180;

  // One poll: takes the next record and serves it (for tests and the timer).
  void Poll();

 private:
  void ArmTimer(unsigned IntervalMs);
  TCgiServerNames FNames;
  TCgiQueueFile FQueue;
  TPolling FPolling;
  uint64_t FTimer = 0;
  uint64_t FWatch = 0;
  int FOwner = -1;  // an open descriptor on the queue this server set up
  bool FInPoll = false;
  std::atomic<int> FActiveThreads{0};
};

}  // namespace Orvanta
