#include "EventLoop.hpp"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Orvanta::Platform {

namespace {

using Clock = std::chrono::steady_clock;

struct Message {
  HWND Wnd;
  unsigned Msg;
  WPARAM WParam;
  LPARAM LParam;
};

// Callbacks are held through shared pointers so that one removed while it runs (a TTimer
// freeing itself in OnTimer) stays alive until it returns.
struct Timer {
  unsigned Interval;
  Clock::time_point Due;
  std::shared_ptr<std::function<void()>> Callback;
};

struct Watch {
  int Fd;
  unsigned Mask;
  std::shared_ptr<TFdCallback> Callback;
};

struct Loop : std::enable_shared_from_this<Loop> {
  // Reached from other threads (posting), guarded by Lock.
  std::mutex Lock;
  std::deque<Message> Queue;
  int WakeFd = -1;           // eventfd, opened the first time the loop blocks or is woken
  bool WakePending = false;  // a wake-up was written and not yet read
  bool Alive = true;         // false once the owning thread has ended
  bool KeepWakeFd = false;   // the quit signal handler writes to WakeFd until the process ends

  // Touched by the owning thread only.
  std::map<TimerId, Timer> Timers;
  std::map<WatchId, Watch> Watches;
  bool Quit = false;
  int ExitCode = 0;
};

// Receivers, timers and watches draw from one counter, so no handle is ever reused.
std::atomic<uint64_t> NextHandle{1};

struct Receiver {
  std::shared_ptr<Loop> Owner;
  std::shared_ptr<TWndProc> Proc;
};

// The receivers of all threads, so that a post from any thread finds the loop to queue on.
struct ReceiverTable {
  std::mutex Lock;
  std::unordered_map<HWND, Receiver> Map;
};

// Never freed: threads may still post while the process ends.
ReceiverTable& Receivers() {
  static ReceiverTable* Table = new ReceiverTable;
  return *Table;
}

// What the quit signal handler may touch: lock-free atomics only.
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);
std::atomic<bool> QuitSignalled{false};
std::atomic<int> SignalWakeFd{-1};
std::atomic<Loop*> SignalLoop{nullptr};

extern "C" void OnQuitSignal(int) {
  int SavedErrno = errno;
  QuitSignalled.store(true);
  int Fd = SignalWakeFd.load();
  if (Fd >= 0) {
    uint64_t One = 1;
    ssize_t Written = ::write(Fd, &One, sizeof One);
    (void)Written;  // a full counter still wakes the loop
  }
  errno = SavedErrno;
}

void Shutdown(Loop& L);

// The calling thread's loop. A plain pointer is what the functions test, so that a thread that
// never uses the loop constructs nothing; the owner object (whose destructor ends the loop with
// the thread) comes to life on first use.
thread_local Loop* Current = nullptr;
thread_local bool ThreadEnded = false;

struct LoopOwner {
  std::shared_ptr<Loop> Held;
  ~LoopOwner() {
    ThreadEnded = true;
    Current = nullptr;
    if (Held) Shutdown(*Held);
  }
};

// The calling thread's loop, made on first use; null only while the thread is ending.
Loop* ThisLoop() {
  if (Current != nullptr || ThreadEnded) return Current;
  thread_local LoopOwner Owner;
  Owner.Held = std::make_shared<Loop>();
  Current = Owner.Held.get();
  return Current;
}

void Shutdown(Loop& L) {
  std::vector<Receiver> Gone;  // freed outside the table lock: a procedure may own receivers
  {
    ReceiverTable& Table = Receivers();
    std::lock_guard<std::mutex> Guard(Table.Lock);
    for (auto It = Table.Map.begin(); It != Table.Map.end();) {
      if (It->second.Owner.get() == &L) {
        Gone.push_back(std::move(It->second));
        It = Table.Map.erase(It);
      } else {
        ++It;
      }
    }
  }
  std::deque<Message> Dropped;
  {
    std::lock_guard<std::mutex> Guard(L.Lock);
    L.Alive = false;
    Dropped.swap(L.Queue);
    if (L.WakeFd >= 0 && !L.KeepWakeFd) ::close(L.WakeFd);
    if (!L.KeepWakeFd) L.WakeFd = -1;
  }
  auto Timers = std::move(L.Timers);
  auto Watches = std::move(L.Watches);
}

// Opens the wake descriptor if there is none yet. Called with L.Lock held.
void EnsureWakeFd(Loop& L) {
  if (L.WakeFd < 0) L.WakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

// Wakes a loop blocked in poll. Called with L.Lock held; one write per sleep is enough.
void WakeLocked(Loop& L) {
  if (L.WakeFd < 0 || L.WakePending) return;
  uint64_t One = 1;
  if (::write(L.WakeFd, &One, sizeof One) == static_cast<ssize_t>(sizeof One)) L.WakePending = true;
}

void DrainWakeFd(Loop& L) {
  std::lock_guard<std::mutex> Guard(L.Lock);
  if (L.WakeFd < 0) return;
  uint64_t Count;
  while (::read(L.WakeFd, &Count, sizeof Count) < 0 && errno == EINTR) {
  }
  L.WakePending = false;
}

bool SignalPendingFor(const Loop& L) {
  return SignalLoop.load() == &L && QuitSignalled.load();
}

// Turns a quit signal that arrived into a queued WM_QUIT.
void TakeQuitSignal(Loop& L) {
  if (SignalLoop.load() != &L || !QuitSignalled.exchange(false)) return;
  std::lock_guard<std::mutex> Guard(L.Lock);
  L.Queue.push_back(Message{0, WM_QUIT, 0, 0});
}

short PollMask(unsigned Mask) {
  short Events = 0;
  if (Mask & FdRead) Events |= POLLIN;
  if (Mask & FdWrite) Events |= POLLOUT;
  return Events;
}

unsigned FromPoll(short Revents) {
  unsigned Events = 0;
  if (Revents & POLLIN) Events |= FdRead;
  if (Revents & POLLOUT) Events |= FdWrite;
  if (Revents & (POLLERR | POLLNVAL)) Events |= FdError;
  if (Revents & POLLHUP) Events |= FdHangup;
  return Events;
}

// How long a blocking wait may last: no longer than Limit (-1: no limit) nor past the next
// timer, and not at all when something is already queued. Opens the wake descriptor under the
// same lock that saw the queue empty, so a post from another thread after that point wakes us.
int BlockingTimeout(Loop& L, int Limit) {
  int Timeout = Limit;
  if (!L.Timers.empty()) {
    Clock::time_point Next = Clock::time_point::max();
    for (const auto& [Id, T] : L.Timers) Next = std::min(Next, T.Due);
    auto Left = std::chrono::ceil<std::chrono::milliseconds>(Next - Clock::now()).count();
    Left = std::max<decltype(Left)>(Left, 0);
    if (Timeout < 0 || Left < Timeout)
      Timeout = static_cast<int>(std::min<decltype(Left)>(Left, 1 << 30));
  }
  if (SignalPendingFor(L)) return 0;
  std::lock_guard<std::mutex> Guard(L.Lock);
  if (!L.Queue.empty()) return 0;
  if (Timeout != 0) {
    EnsureWakeFd(L);
    // Without a wake descriptor (out of descriptors) posts from other threads are noticed by
    // looking again soon.
    if (L.WakeFd < 0 && (Timeout < 0 || Timeout > 10)) Timeout = 10;
  }
  return Timeout;
}

// Polls the wake descriptor and the armed watches for up to Timeout ms and returns the ready
// watches with their events. Without any descriptor and without waiting, no call is made.
std::vector<std::pair<WatchId, unsigned>> PollSources(Loop& L, int Timeout) {
  std::vector<pollfd> Fds;
  std::vector<WatchId> Ids;
  int WakeFd;
  {
    std::lock_guard<std::mutex> Guard(L.Lock);
    WakeFd = L.WakeFd;
  }
  if (WakeFd >= 0) Fds.push_back(pollfd{WakeFd, POLLIN, 0});
  for (const auto& [Id, W] : L.Watches) {
    if (W.Mask == 0) continue;
    Fds.push_back(pollfd{W.Fd, PollMask(W.Mask), 0});
    Ids.push_back(Id);
  }
  std::vector<std::pair<WatchId, unsigned>> Ready;
  if (Fds.empty() && Timeout == 0) return Ready;
  int Count = ::poll(Fds.data(), Fds.size(), Timeout);
  if (Count <= 0) return Ready;  // timeout, or a signal (its flag is looked at next)
  size_t First = 0;
  if (WakeFd >= 0) {
    if (Fds[0].revents != 0) DrainWakeFd(L);
    First = 1;
  }
  for (size_t I = First; I < Fds.size(); ++I)
    if (Fds[I].revents != 0) Ready.emplace_back(Ids[I - First], FromPoll(Fds[I].revents));
  return Ready;
}

void DispatchWatches(Loop& L, const std::vector<std::pair<WatchId, unsigned>>& Ready) {
  for (const auto& [Id, Events] : Ready) {
    // An earlier callback of this pass may have removed or disarmed the watch.
    auto It = L.Watches.find(Id);
    if (It == L.Watches.end() || It->second.Mask == 0) continue;
    unsigned Wanted = Events & (It->second.Mask | FdError | FdHangup);
    if (Wanted == 0) continue;
    auto Callback = It->second.Callback;
    (*Callback)(It->second.Fd, Wanted);
  }
}

void DispatchMessage(Loop& L, const Message& M) {
  std::shared_ptr<TWndProc> Proc;
  {
    ReceiverTable& Table = Receivers();
    std::lock_guard<std::mutex> Guard(Table.Lock);
    auto It = Table.Map.find(M.Wnd);
    if (It == Table.Map.end() || It->second.Owner.get() != &L) return;  // freed since posting
    Proc = It->second.Proc;
  }
  (*Proc)(M.Msg, M.WParam, M.LParam);
}

// Dispatches the messages queued when it starts. False when a WM_QUIT was taken.
bool DispatchMessages(Loop& L) {
  size_t Count;
  {
    std::lock_guard<std::mutex> Guard(L.Lock);
    Count = L.Queue.size();
  }
  for (; Count > 0; --Count) {
    Message M;
    {
      std::lock_guard<std::mutex> Guard(L.Lock);
      if (L.Queue.empty()) break;  // a nested pass took them
      M = L.Queue.front();
      L.Queue.pop_front();
    }
    if (M.Wnd == 0) {
      if (M.Msg == WM_QUIT) {
        L.Quit = true;
        L.ExitCode = static_cast<int>(M.WParam);
        return false;
      }
      continue;  // thread messages other than quit have no receiver
    }
    DispatchMessage(L, M);
  }
  return true;
}

void DispatchTimers(Loop& L) {
  Clock::time_point Now = Clock::now();
  std::vector<TimerId> Due;
  for (const auto& [Id, T] : L.Timers)
    if (T.Due <= Now) Due.push_back(Id);
  for (TimerId Id : Due) {
    // An earlier callback may have removed or reset it.
    auto It = L.Timers.find(Id);
    if (It == L.Timers.end() || It->second.Due > Now) continue;
    // Counted from now, not from when it was due: a loop that was busy gets one tick, not a
    // burst of the ones it missed.
    It->second.Due = Clock::now() + std::chrono::milliseconds(It->second.Interval);
    auto Callback = It->second.Callback;
    (*Callback)();
  }
}

// One pass of the loop: waits up to Timeout ms (0: not at all) for something to be due, then
// dispatches descriptors, the queued messages, and timers.
void Pass(Loop& L, int Timeout) {
  auto Ready = PollSources(L, Timeout);
  TakeQuitSignal(L);
  DispatchWatches(L, Ready);
  if (!DispatchMessages(L)) return;
  DispatchTimers(L);
}

}  // namespace

HWND AllocateHWnd(TWndProc Proc) {
  Loop* L = ThisLoop();
  if (L == nullptr) return 0;
  HWND Wnd = NextHandle.fetch_add(1);
  ReceiverTable& Table = Receivers();
  std::lock_guard<std::mutex> Guard(Table.Lock);
  Table.Map.emplace(Wnd,
                    Receiver{L->shared_from_this(), std::make_shared<TWndProc>(std::move(Proc))});
  return Wnd;
}

void DeallocateHWnd(HWND Wnd) {
  Receiver Gone;  // freed after the lock is released
  ReceiverTable& Table = Receivers();
  std::lock_guard<std::mutex> Guard(Table.Lock);
  auto It = Table.Map.find(Wnd);
  if (It == Table.Map.end()) return;
  Gone = std::move(It->second);
  Table.Map.erase(It);
}

bool PostMessage(HWND Wnd, unsigned Msg, WPARAM WParam, LPARAM LParam) {
  std::shared_ptr<Loop> Target;
  if (Wnd == 0) {
    Loop* L = ThisLoop();
    if (L == nullptr) return false;
    Target = L->shared_from_this();
  } else {
    ReceiverTable& Table = Receivers();
    std::lock_guard<std::mutex> Guard(Table.Lock);
    auto It = Table.Map.find(Wnd);
    if (It == Table.Map.end()) return false;
    Target = It->second.Owner;
  }
  std::lock_guard<std::mutex> Guard(Target->Lock);
  if (!Target->Alive) return false;
  Target->Queue.push_back(Message{Wnd, Msg, WParam, LParam});
  if (Target.get() != Current) WakeLocked(*Target);
  return true;
}

LRESULT SendMessage(HWND Wnd, unsigned Msg, WPARAM WParam, LPARAM LParam) {
  std::shared_ptr<TWndProc> Proc;
  {
    ReceiverTable& Table = Receivers();
    std::lock_guard<std::mutex> Guard(Table.Lock);
    auto It = Table.Map.find(Wnd);
    if (It == Table.Map.end() || Current == nullptr || It->second.Owner.get() != Current) return 0;
    Proc = It->second.Proc;
  }
  return (*Proc)(Msg, WParam, LParam);
}

bool MessageWaiting(std::initializer_list<unsigned> Msgs, HWND Wnd) {
  Loop* L = Current;
  if (L == nullptr) return false;
  auto Wanted = [&Msgs](unsigned Msg) {
    return std::find(Msgs.begin(), Msgs.end(), Msg) != Msgs.end();
  };
  if (Wnd == 0 && SignalPendingFor(*L) && Wanted(WM_QUIT)) return true;
  std::lock_guard<std::mutex> Guard(L->Lock);
  for (const Message& M : L->Queue)
    if ((Wnd == 0 || M.Wnd == Wnd) && Wanted(M.Msg)) return true;
  return false;
}

void ProcessMessages() {
  if (Loop* L = ThisLoop()) Pass(*L, 0);
}

void RunMessageLoop() {
  Loop* L = ThisLoop();
  if (L == nullptr) return;
  while (!L->Quit) Pass(*L, BlockingTimeout(*L, -1));
}

void WaitMessage(int TimeoutMs) {
  Loop* L = ThisLoop();
  if (L == nullptr) return;
  auto Ready = PollSources(*L, BlockingTimeout(*L, TimeoutMs));
  (void)Ready;  // still ready on the next pass: poll reports levels, not edges
  TakeQuitSignal(*L);
}

void PostQuitMessage(int ExitCode) {
  PostMessage(0, WM_QUIT, static_cast<WPARAM>(ExitCode), 0);
}

bool QuitReceived() {
  return Current != nullptr && Current->Quit;
}

int QuitExitCode() {
  return Current != nullptr ? Current->ExitCode : 0;
}

void InstallQuitSignalHandlers() {
  Loop* L = ThisLoop();
  if (L == nullptr) return;
  int Fd;
  {
    std::lock_guard<std::mutex> Guard(L->Lock);
    EnsureWakeFd(*L);
    L->KeepWakeFd = true;
    Fd = L->WakeFd;
  }
  // The signal loop outlives its thread: the handler may run until the process ends.
  static auto* Keeper = new std::shared_ptr<Loop>;
  *Keeper = L->shared_from_this();
  SignalWakeFd.store(Fd);
  SignalLoop.store(L);
  struct sigaction Action = {};
  Action.sa_handler = OnQuitSignal;
  sigemptyset(&Action.sa_mask);
  Action.sa_flags = SA_RESTART;
  for (int Signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(Signal, &Action, nullptr);
}

TimerId AddTimer(unsigned IntervalMs, std::function<void()> Callback) {
  Loop* L = ThisLoop();
  if (L == nullptr) return 0;
  unsigned Interval = std::max(IntervalMs, 1u);
  TimerId Id = NextHandle.fetch_add(1);
  L->Timers.emplace(Id, Timer{Interval, Clock::now() + std::chrono::milliseconds(Interval),
                              std::make_shared<std::function<void()>>(std::move(Callback))});
  return Id;
}

bool ResetTimer(TimerId Id, unsigned IntervalMs) {
  if (Current == nullptr) return false;
  auto It = Current->Timers.find(Id);
  if (It == Current->Timers.end()) return false;
  It->second.Interval = std::max(IntervalMs, 1u);
  It->second.Due = Clock::now() + std::chrono::milliseconds(It->second.Interval);
  return true;
}

void RemoveTimer(TimerId Id) {
  if (Current == nullptr) return;
  // Extracted first, so that a callback whose captures remove timers in their destructors
  // finds the map consistent.
  auto Node = Current->Timers.extract(Id);
}

WatchId WatchFd(int Fd, unsigned Mask, TFdCallback Callback) {
  Loop* L = ThisLoop();
  if (L == nullptr) return 0;
  WatchId Id = NextHandle.fetch_add(1);
  L->Watches.emplace(
      Id, Watch{Fd, Mask & (FdRead | FdWrite), std::make_shared<TFdCallback>(std::move(Callback))});
  return Id;
}

bool SetWatchEvents(WatchId Id, unsigned Mask) {
  if (Current == nullptr) return false;
  auto It = Current->Watches.find(Id);
  if (It == Current->Watches.end()) return false;
  It->second.Mask = Mask & (FdRead | FdWrite);
  return true;
}

unsigned WatchEvents(WatchId Id) {
  if (Current == nullptr) return 0;
  auto It = Current->Watches.find(Id);
  return It == Current->Watches.end() ? 0 : It->second.Mask;
}

void UnwatchFd(WatchId Id) {
  if (Current == nullptr) return;
  auto Node = Current->Watches.extract(Id);
}

}  // namespace Orvanta::Platform
