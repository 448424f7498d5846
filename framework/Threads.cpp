#include "Threads.hpp"

#include "SysUtils.hpp"

namespace Orvanta {

TThread::~TThread() {
  {
    // Waits for a Start still storing FThread (a FreeOnTerminate thread may end that fast).
    std::lock_guard<std::mutex> Guard(FStartLock);
    if (!FThread.joinable()) return;
    if (FThread.get_id() == std::this_thread::get_id()) {
      // FreeOnTerminate: the thread deletes its own object and ends right after.
      FThread.detach();
      return;
    }
  }
  Terminate();
  std::lock_guard<std::mutex> Guard(FJoinLock);
  if (FThread.joinable()) FThread.join();
}

void TThread::AfterConstruction() {
  if (FCreateSuspended) return;
  Start();
}

void TThread::Start() {
  std::lock_guard<std::mutex> Guard(FStartLock);
  StartLocked();
}

void TThread::StartLocked() {
  if (FThread.joinable() || FFinished) return;
  FThread = std::thread([this] { Run(); });
  FThreadID = FThread.get_id();
}

std::thread::id TThread::ThreadID() const {
  std::lock_guard<std::mutex> Guard(FStartLock);
  return FThreadID;
}

void TThread::Run() {
  {
    // The start gate: Execute may call ThreadID or be freed only once Start has finished.
    std::lock_guard<std::mutex> Guard(FStartLock);
  }
  try {
    if (!FTerminated) Execute();
  } catch (...) {
    FFatalException = std::current_exception();
  }
  // Read before Finished is set: from then on the owner may free the object.
  bool FreeSelf = FreeOnTerminate;
  FFinished = true;
  if (FreeSelf) delete this;
}

int TThread::WaitFor() {
  {
    std::lock_guard<std::mutex> Guard(FStartLock);
    if (!FThread.joinable() && !FFinished) {
      if (FCreateSuspended) throw Exception("Cannot wait for a thread that was not started");
      StartLocked();
    }
  }
  std::lock_guard<std::mutex> Guard(FJoinLock);
  if (FThread.joinable()) FThread.join();
  return ReturnValue;
}

}  // namespace Orvanta
