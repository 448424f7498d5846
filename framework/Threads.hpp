// TThread: a thread whose work is the Execute method of a derived class.
//
// When the thread starts. A base-class constructor runs before the members of the derived
// class exist, so a thread that began Execute inside the TThread constructor could see a
// half-built object. The constructor therefore never starts the thread; it only records
// whether the thread was created suspended. A thread created running starts as soon as the
// whole object exists:
//   - TThread::Create<TMyThread>(args...) constructs the object and then starts it (the usual
//     way to make a running thread);
//   - code that constructs with new calls AfterConstruction() (or Start()) right after;
//   - WaitFor on a thread created running that was not started yet starts it first.
// A thread created suspended starts with Start() (Resume() is the older name).
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "Classes.hpp"

namespace Orvanta {

class TThread : public TObject {
 public:
  explicit TThread(bool CreateSuspended) : FCreateSuspended(CreateSuspended) {}
  // A running thread is told to terminate and waited for. Execute still runs while this
  // destructor runs, after the derived part is gone: a derived class whose Execute uses its
  // own members terminates and waits in its own destructor (or the owner calls WaitFor first).
  ~TThread() override;

  // Constructs a T with Args and starts it unless it was created suspended. With
  // FreeOnTerminate set the returned pointer is valid only until Execute returns.
  template <class T, class... TArgs>
  static T* Create(TArgs&&... Args) {
    T* Thread = new T(std::forward<TArgs>(Args)...);
    Thread->AfterConstruction();
    return Thread;
  }

  // Starts a thread created running (no effect on one created suspended or already started).
  void AfterConstruction();
  // Starts the thread; no effect when it was started before.
  void Start();
  void Resume() { Start(); }

  // Asks Execute to end: sets Terminated, which Execute is expected to look at.
  void Terminate() { FTerminated = true; }
  bool Terminated() const { return FTerminated; }
  // True once Execute has returned.
  bool Finished() const { return FFinished; }

  // Waits until Execute has returned and gives ReturnValue. Raises Exception for a thread
  // created suspended that was never started. Not for threads with FreeOnTerminate: they may
  // be gone before the wait begins.
  int WaitFor();

  // Set before the thread finishes (in the constructor, or before Start): the object then
  // deletes itself on its own thread after Execute returns.
  std::atomic<bool> FreeOnTerminate{false};

  // The thread's identity once started; a default id before.
  std::thread::id ThreadID() const;

  // The exception that escaped Execute, if any; Execute's failure ends only its own thread.
  std::exception_ptr FatalException() const { return FFatalException; }

 protected:
  // The thread's work. Runs once, on the new thread; long-running work checks Terminated().
  virtual void Execute() = 0;
  // What WaitFor returns; set by Execute.
  int ReturnValue = 0;

 private:
  void Run();
  void StartLocked();

  const bool FCreateSuspended;
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{false};
  std::exception_ptr FFatalException;
  mutable std::mutex FStartLock;  // guards FThread and FThreadID while starting
  std::mutex FJoinLock;           // one joiner at a time
  std::thread FThread;
  std::thread::id FThreadID;
};

}  // namespace Orvanta
