#include "CgiServer.hpp"

#include "../../engine/HttpEng.hpp"
#include "../../platform/EventLoop.hpp"
#include "../../platform/Files.hpp"
#include "../../platform/Process.hpp"
#include "../../platform/Time.hpp"
#include "../../platform/WindowMark.hpp"

namespace Orvanta {

namespace {
constexpr unsigned ClientPollMilliseconds = 100;

bool EndsWithIgnoringCase(const std::string& Text, const std::string& Tail) {
  return Text.size() >= Tail.size() && UpperCase(Text.substr(Text.size() - Tail.size())) == Tail;
}

thread_local TCGIRequestThread* CurrentThread = nullptr;
}  // namespace

// ---- Names ------------------------------------------------------------------------------

TCgiServerNames::TCgiServerNames(bool CreateFolder) {
  const std::string Program = ExeOrDllPath();
  std::string Folder = ExtractFilePath(Program) + "Temp";
  // The folder holds requests and answers: readable by the program's user alone.
  if (!Platform::DirectoryExists(Folder) &&
      !(CreateFolder && Platform::CreatePrivateDirectory(Folder)))
    Folder = ExcludeTrailingPathDelimiter(ExtractFilePath(Program));
  FBase = Folder + "/" + ExtractFileName(Program);
}

TCgiServerNames TCgiServerNames::ForBaseName(std::string BaseName) {
  TCgiServerNames Names;
  Names.FBase = std::move(BaseName);
  return Names;
}

std::string TCgiServerNames::RequestFile(const std::string& ClientId) const {
  return FBase + "_C_" + ClientId + "_REQ";
}

std::string TCgiServerNames::ResponseFileFor(const std::string& RequestFile) {
  if (!EndsWithIgnoringCase(RequestFile, "REQ")) return RequestFile + "_OUT";
  return RequestFile.substr(0, RequestFile.size() - 3) + "OUT";
}

std::string TCgiServerNames::ClientTitle(const std::string& RecordName) {
  return RecordName;
}

// ---- Start-up ---------------------------------------------------------------------------

void RemoveServerLeftovers(const TCgiServerNames& Names) {
  const TCgiQueueFile Queue(Names.QueueFile());
  if (Queue.Exists() && !Platform::FindWindow(Names.ServerTitle()))
    Queue.RemoveIfDead(Names.ServerTitle());
  // Compared by prefix rather than by a wildcard pattern: the program's name may hold
  // characters a pattern would read as wildcards.
  const std::string Folder = ExcludeTrailingPathDelimiter(ExtractFilePath(Names.BaseName()));
  const std::string Prefix = ExtractFileName(Names.BaseName()) + "_C_";
  const double Now = Platform::NowUnixSeconds();
  for (const Platform::DirEntry& Entry : Platform::ListDirectory(Folder, "*", false)) {
    if (Entry.IsDirectory || Entry.Name.compare(0, Prefix.size(), Prefix) != 0) continue;
    if (Now - Entry.ModifiedUnixSeconds > LeftoverAgeSeconds)
      Platform::DeleteFile(Folder + "/" + Entry.Name);
  }
}

bool CgiServerRunning(const TCgiServerNames& Names) {
  return TCgiQueueFile(Names.QueueFile()).Exists() && Platform::FindWindow(Names.ServerTitle());
}

// ---- Client -----------------------------------------------------------------------------

namespace {
// The wake-up point of the client process's request; one request per client process.
Platform::TWakeUpPoint& ClientWakeUp() {
  static Platform::TWakeUpPoint Point;
  return Point;
}
}  // namespace

TCgiServerClient::TCgiServerClient(TCgiServerNames Names, std::string RecordName)
    : FNames(std::move(Names)), FRecordName(std::move(RecordName)) {}

bool TCgiServerClient::RecordNameFits() const {
  return !FRecordName.empty() && FRecordName.size() <= MaxQueueRecordName &&
         FRecordName.find('\0') == std::string::npos;
}

bool TCgiServerClient::HandOver() {
  if (!RecordNameFits() || !CgiServerRunning(FNames)) return false;
  // Held before the record is queued, so that the server's wake-up cannot come too early.
  if (ClientWakeUp().Descriptor() < 0)
    ClientWakeUp().Hold(TCgiServerNames::ClientTitle(FRecordName));
  if (!TCgiQueueFile(FNames.QueueFile()).Append(FRecordName)) return false;
  Platform::WakeUp(FNames.ServerTitle());
  return true;
}

bool TCgiServerClient::StartServerAndHandOver(const std::vector<std::string>& ServerArguments,
                                              int StartMilliseconds, int RetryMilliseconds) {
  if (!RecordNameFits()) {
    Log("Request file name too long for the CGI server's queue: " + FRecordName);
    return false;
  }
  if (!Platform::SpawnDetached(ExeOrDllPath(), ServerArguments)) {
    Log("Can not start the CGI server: " + Platform::LastErrorText());
    return false;
  }
  const double Deadline = Platform::MonotonicSeconds() + StartMilliseconds / 1000.0;
  do {
    Platform::SleepMilliseconds(static_cast<unsigned>(RetryMilliseconds));
    if (HandOver()) return true;
  } while (Platform::MonotonicSeconds() < Deadline);
  return false;
}

TCgiServerClient::TWaitResult TCgiServerClient::WaitForAnswer(int TimeoutSeconds) {
  const TCgiQueueFile Queue(FNames.QueueFile());
  const std::string Title = FNames.ServerTitle();
  const int WakeFd = ClientWakeUp().Descriptor();
  const Platform::WatchId Watch =
      WakeFd >= 0 ? Platform::WatchFd(WakeFd, Platform::FdRead,
                                      [](int Fd, unsigned) { Platform::DrainWakeUps(Fd); })
                  : 0;
  // The request's wake-up point serves this wait only.
  struct TUnwatch {
    Platform::WatchId Id;
    ~TUnwatch() {
      if (Id != 0) Platform::UnwatchFd(Id);
      ClientWakeUp().Release();
    }
  } Unwatch{Watch};

  const double Deadline = Platform::MonotonicSeconds() + TimeoutSeconds;
  for (;;) {
    if (Platform::MessageWaiting({Platform::WM_QUIT, Platform::WM_CLOSE, Platform::WM_SYSCOMMAND}))
      return TWaitResult::Stopped;
    const TRequestStatus Status = Queue.StatusOf(FRecordName);
    switch (Status) {
      case TRequestStatus::Done:
        return TWaitResult::Done;
      case TRequestStatus::ServerGone:
        return TWaitResult::ServerGone;
      case TRequestStatus::ServerBusy:
        // A queue that stays locked for a while is a busy queue, not a lost request: the
        // wait goes on while the server lives.
        if (Platform::FindWindow(Title)) break;
        Queue.RemoveIfDead(Title);
        return TWaitResult::ServerBusy;
      case TRequestStatus::Pending:
      case TRequestStatus::Serving:
        break;
    }
    // A killed server's title is gone at once: its queue goes too, so that the next request
    // starts a new server instead of queueing for the dead one.
    if (!Platform::FindWindow(Title)) {
      Queue.RemoveIfDead(Title);
      return TWaitResult::ServerDied;
    }
    // A live server that takes no request for this long is stuck; one that serves this
    // request is given the whole wait.
    if (Status == TRequestStatus::Pending && Queue.HeartbeatAge() > HeartbeatTimeoutSeconds)
      return TWaitResult::ServerDied;
    if (Platform::MonotonicSeconds() >= Deadline) return TWaitResult::TimedOut;
    Platform::WaitMessage(static_cast<int>(ClientPollMilliseconds));
    Platform::ProcessMessages();
  }
}

// ---- Request threads --------------------------------------------------------------------

TCGIRequestThread::TCGIRequestThread(std::string AFileName,
                                     std::function<void(TCGIRequestThread&)> Body)
    : TThread(false), FileName(std::move(AFileName)), FBody(std::move(Body)) {
  FreeOnTerminate = true;
}

TCGIRequestThread* TCGIRequestThread::Current() {
  return CurrentThread;
}

void TCGIRequestThread::ServeHere() {
  Execute();
}

void TCGIRequestThread::Execute() {
  CurrentThread = this;
  struct TReset {
    ~TReset() { CurrentThread = nullptr; }
  } Reset;
  FBody(*this);
}

// ---- Server -----------------------------------------------------------------------------

TCgiServer::TCgiServer(TCgiServerNames Names)
    : FNames(std::move(Names)), FQueue(FNames.QueueFile()) {}

TCgiServer::~TCgiServer() {
  WaitForRequestThreads(RequestThreadsEndSeconds);
  // At its end the server removes its queue, so that waiting clients see it gone; a queue
  // that a newer server set up meanwhile stays.
  if (FOwner >= 0) {
    FQueue.RemoveIfSame(FOwner);
    Platform::CloseFile(FOwner);
  }
}

TCgiServer::TSetUpResult TCgiServer::SetUp(std::string& Error) {
  // The title first: it is the server's claim, and a client that sees a queue without a
  // title takes it for a dead server's.
  if (Platform::HoldsWindowText(FNames.ServerTitle())) return TSetUpResult::ServedByThisProcess;
  if (!Platform::SetWindowText(FNames.ServerTitle())) return TSetUpResult::OtherServerRunning;
  if (!FQueue.SetUp(Error)) return TSetUpResult::Failed;
  FOwner = FQueue.OpenOwner();
  return TSetUpResult::Ready;
}

void TCgiServer::StartPolling(TPolling Polling) {
  StopPolling();
  FPolling = std::move(Polling);
  FTimer = Platform::AddTimer(FPolling.IntervalMs, [this] { Poll(); });
  const int WakeFd = Platform::WindowWakeDescriptor();
  if (WakeFd >= 0)
    FWatch = Platform::WatchFd(WakeFd, Platform::FdRead, [this](int Fd, unsigned) {
      Platform::DrainWakeUps(Fd);
      Poll();
    });
}

void TCgiServer::StopPolling() {
  if (FTimer != 0) Platform::RemoveTimer(FTimer);
  if (FWatch != 0) Platform::UnwatchFd(FWatch);
  FTimer = 0;
  FWatch = 0;
}

void TCgiServer::ArmTimer(unsigned IntervalMs) {
  if (FTimer != 0) Platform::ResetTimer(FTimer, IntervalMs);
}

void TCgiServer::Poll() {
  // A request that pumps the loop while it is served must not start another poll.
  if (FInPoll || FTimer == 0) return;
  FInPoll = true;
  bool Served = false;
  if (FActiveThreads.load() < MaxRequestThreads) {
    TQueueRecord Record;
    bool Taken = false;
    if (FQueue.TakeNext(FPolling.Takes, Record, Taken)) {
      if (!Taken) {
        // Another front end's request: its own server takes it; this one stops polling.
        FInPoll = false;
        StopPolling();
        return;
      }
      if (!Platform::RegularFileExists(Record.Name)) {
        Complete(Record.Name, false);  // its client gave up
      } else {
        try {
          FPolling.Serve(Record.Name);
        } catch (const std::exception& Error) {
          // One request's failure must not end the server that serves all the others.
          Log(std::string("Unhandled exception : ") + Error.what());
        }
      }
      Served = true;
    }
  }
  FInPoll = false;
  if (FTimer == 0) return;  // stopped while serving
  if (!FQueue.Exists()) {
    StopPolling();
    if (FPolling.QueueGone) FPolling.QueueGone();
    return;
  }
  // After a request the next one is looked for at once: requests that queued meanwhile
  // should not wait for the timer.
  ArmTimer(Served ? 1 : FPolling.IntervalMs);
}

void TCgiServer::Complete(const std::string& RecordName, bool DeleteFile) {
  // The record must go, or its client waits in vain: a busy queue is tried again.
  for (int Attempt = 0; Attempt < 3 && !FQueue.Remove(RecordName) && FQueue.Exists(); ++Attempt) {
  }
  if (DeleteFile) Platform::DeleteFile(RecordName);
  Platform::WakeUp(TCgiServerNames::ClientTitle(RecordName));
}

void TCgiServer::ServeOnThread(const std::string& RecordName,
                               std::function<void(TCGIRequestThread&)> Body) {
  ++FActiveThreads;
  const std::string Title = FNames.ServerTitle();
  auto* Thread = new TCGIRequestThread(
      RecordName, [this, Title, Body = std::move(Body)](TCGIRequestThread& Self) {
        struct TDone {
          TCgiServer* Server;
          const std::string& Title;
          ~TDone() {
            --Server->FActiveThreads;
            Platform::WakeUp(Title);  // a poll that waited for a free thread goes on
          }
        } Done{this, Title};
        Body(Self);
      });
  try {
    Thread->AfterConstruction();
  } catch (const std::exception& Error) {
    // No thread to be had (the system's limit): the request is served here rather than lost.
    Log(std::string("Can not start a request thread: ") + Error.what());
    Thread->ServeHere();
    delete Thread;
  }
}

bool TCgiServer::WaitForRequestThreads(int TimeoutSeconds) {
  const double Deadline = Platform::MonotonicSeconds() + TimeoutSeconds;
  while (FActiveThreads.load() > 0) {
    if (Platform::MonotonicSeconds() >= Deadline) return false;
    Platform::SleepMilliseconds(5);
  }
  return true;
}

}  // namespace Orvanta
