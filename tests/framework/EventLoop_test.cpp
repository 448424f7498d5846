#include "platform/EventLoop.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "support/ThreadState.hpp"

using namespace Orvanta::Platform;
using namespace std::chrono_literals;
using OrvantaTest::ThreadNumber;
using OrvantaTest::WaitUntilAsleep;

namespace {

using Received = std::tuple<unsigned, WPARAM, LPARAM>;

// Each loop test runs on a thread of its own: every thread has its own loop, so a quit seen by
// one test does not end the loops of the others.
void OnFreshThread(const std::function<void()>& Body) {
  std::thread(Body).join();
}

// Pumps the calling thread's loop until Done holds; false if it does not within a generous
// limit (a safety net against hanging, not a measure of speed).
bool PumpUntil(const std::function<bool()>& Done) {
  auto Limit = std::chrono::steady_clock::now() + 10s;
  while (!Done()) {
    if (std::chrono::steady_clock::now() > Limit) return false;
    WaitMessage(100);
    ProcessMessages();
  }
  return true;
}

struct Pipe {
  int Read = -1, Write = -1;
  Pipe() {
    int Fds[2];
    if (::pipe(Fds) == 0) {
      Read = Fds[0];
      Write = Fds[1];
    }
  }
  ~Pipe() {
    if (Read >= 0) ::close(Read);
    CloseWrite();
  }
  void CloseWrite() {
    if (Write >= 0) ::close(Write);
    Write = -1;
  }
};

TEST(EventLoopMessages, PostedMessagesArriveInOrderAndSendCallsAtOnce) {
  OnFreshThread([] {
    std::vector<Received> Got;
    HWND Wnd = AllocateHWnd([&Got](unsigned Msg, WPARAM W, LPARAM L) -> LRESULT {
      Got.emplace_back(Msg, W, L);
      return static_cast<LRESULT>(W) * 2;
    });
    ASSERT_NE(Wnd, 0u);
    EXPECT_TRUE(PostMessage(Wnd, WM_USER + 1, 10, -1));
    EXPECT_TRUE(PostMessage(Wnd, WM_USER + 2, 20, -2));
    EXPECT_TRUE(PostMessage(Wnd, WM_CLOSE, 30, -3));
    EXPECT_EQ(SendMessage(Wnd, WM_USER + 9, 21, 0), 42);  // ahead of the queued ones
    ProcessMessages();
    EXPECT_EQ(Got, (std::vector<Received>{{WM_USER + 9, 21, 0},
                                          {WM_USER + 1, 10, -1},
                                          {WM_USER + 2, 20, -2},
                                          {WM_CLOSE, 30, -3}}));
    DeallocateHWnd(Wnd);
  });
}

TEST(EventLoopMessages, FreedReceiverGetsNothingMore) {
  OnFreshThread([] {
    int Calls = 0;
    HWND Wnd = 0;
    Wnd = AllocateHWnd([&](unsigned, WPARAM, LPARAM) -> LRESULT {
      ++Calls;
      DeallocateHWnd(Wnd);  // from inside its own procedure
      return 0;
    });
    PostMessage(Wnd, WM_USER, 0, 0);
    PostMessage(Wnd, WM_USER, 0, 0);
    ProcessMessages();
    EXPECT_EQ(Calls, 1);  // the second one was queued for a receiver that is gone
    EXPECT_FALSE(PostMessage(Wnd, WM_USER, 0, 0));
    EXPECT_EQ(SendMessage(Wnd, WM_USER, 0, 0), 0);
    EXPECT_EQ(Calls, 1);
  });
}

TEST(EventLoopMessages, ProcessMessagesServesOnlyWhatWasQueued) {
  OnFreshThread([] {
    int Calls = 0;
    HWND Wnd = 0;
    Wnd = AllocateHWnd([&](unsigned Msg, WPARAM, LPARAM) -> LRESULT {
      ++Calls;
      PostMessage(Wnd, Msg, 0, 0);  // a handler that always asks again
      return 0;
    });
    PostMessage(Wnd, WM_USER, 0, 0);
    ProcessMessages();
    EXPECT_EQ(Calls, 1);
    ProcessMessages();
    EXPECT_EQ(Calls, 2);
    DeallocateHWnd(Wnd);
  });
}

TEST(EventLoopMessages, ProcessMessagesReturnsWithNothingDue) {
  // Idle sources of every kind: a far timer, a silent pipe, an empty receiver. If
  // ProcessMessages waited for any of them, the future below would not become ready.
  auto Done = std::async(std::launch::async, [] {
    Pipe P;
    TimerId T = AddTimer(3600 * 1000, [] {});
    WatchId W = WatchFd(P.Read, FdRead, [](int, unsigned) {});
    HWND Wnd = AllocateHWnd([](unsigned, WPARAM, LPARAM) -> LRESULT { return 0; });
    ProcessMessages();
    DeallocateHWnd(Wnd);
    UnwatchFd(W);
    RemoveTimer(T);
  });
  EXPECT_EQ(Done.wait_for(20s), std::future_status::ready);
}

TEST(EventLoopMessages, HandlerExceptionLeavesLaterMessagesQueued) {
  OnFreshThread([] {
    std::vector<unsigned> Got;
    HWND Wnd = AllocateHWnd([&Got](unsigned Msg, WPARAM, LPARAM) -> LRESULT {
      Got.push_back(Msg);
      if (Msg == WM_USER) throw std::runtime_error("handler failed");
      return 0;
    });
    PostMessage(Wnd, WM_USER, 0, 0);
    PostMessage(Wnd, WM_USER + 1, 0, 0);
    EXPECT_THROW(ProcessMessages(), std::runtime_error);
    ProcessMessages();
    EXPECT_EQ(Got, (std::vector<unsigned>{WM_USER, WM_USER + 1}));
    DeallocateHWnd(Wnd);
  });
}

TEST(EventLoopQuit, QuitStopsThePassAndEndsRun) {
  OnFreshThread([] {
    std::vector<unsigned> Got;
    HWND Wnd = AllocateHWnd([&Got](unsigned Msg, WPARAM, LPARAM) -> LRESULT {
      Got.push_back(Msg);
      return 0;
    });
    EXPECT_FALSE(QuitReceived());
    PostMessage(Wnd, WM_USER, 0, 0);
    PostQuitMessage(3);
    PostMessage(Wnd, WM_USER + 1, 0, 0);
    ProcessMessages();
    EXPECT_EQ(Got, std::vector<unsigned>{WM_USER});
    EXPECT_TRUE(QuitReceived());
    EXPECT_EQ(QuitExitCode(), 3);
    EXPECT_TRUE(MessageWaiting({WM_USER + 1}));
    RunMessageLoop();  // the loop has quit: returns without waiting
    DeallocateHWnd(Wnd);
  });
}

TEST(EventLoopQuit, MessageWaitingPeeksWithoutDispatching) {
  OnFreshThread([] {
    int Calls = 0;
    auto Count = [&Calls](unsigned, WPARAM, LPARAM) -> LRESULT { return ++Calls; };
    HWND A = AllocateHWnd(Count), B = AllocateHWnd(Count);
    const auto Stop = {WM_QUIT, WM_CLOSE, WM_SYSCOMMAND};
    EXPECT_FALSE(MessageWaiting(Stop));
    PostMessage(A, WM_USER, 0, 0);
    EXPECT_FALSE(MessageWaiting(Stop));
    PostMessage(A, WM_SYSCOMMAND, 0, 0);
    EXPECT_TRUE(MessageWaiting(Stop));
    EXPECT_TRUE(MessageWaiting(Stop, A));
    EXPECT_FALSE(MessageWaiting(Stop, B));
    EXPECT_EQ(Calls, 0);
    ProcessMessages();
    EXPECT_EQ(Calls, 2);
    EXPECT_FALSE(MessageWaiting(Stop));
    PostQuitMessage(0);
    EXPECT_TRUE(MessageWaiting(Stop));
    EXPECT_FALSE(QuitReceived());
    DeallocateHWnd(A);
    DeallocateHWnd(B);
  });
}

TEST(EventLoopThreads, PostFromAnotherThreadWakesBlockedRun) {
  std::promise<HWND> Ready;
  std::atomic<pid_t> OwnerTid{0};
  std::vector<Received> Got;
  std::thread Owner([&] {
    OwnerTid = ThreadNumber();
    HWND Wnd = AllocateHWnd([&Got](unsigned Msg, WPARAM W, LPARAM L) -> LRESULT {
      Got.emplace_back(Msg, W, L);
      if (Msg == WM_CLOSE) PostQuitMessage(7);
      return 0;
    });
    Ready.set_value(Wnd);
    RunMessageLoop();
    EXPECT_EQ(QuitExitCode(), 7);
    DeallocateHWnd(Wnd);
  });
  HWND Wnd = Ready.get_future().get();
  EXPECT_TRUE(WaitUntilAsleep(OwnerTid));         // blocked in its loop
  EXPECT_EQ(SendMessage(Wnd, WM_USER, 0, 0), 0);  // not this thread's receiver: not called
  EXPECT_TRUE(PostMessage(Wnd, WM_USER, 1, 2));
  EXPECT_TRUE(PostMessage(Wnd, WM_CLOSE, 0, 0));
  Owner.join();
  EXPECT_EQ(Got, (std::vector<Received>{{WM_USER, 1, 2}, {WM_CLOSE, 0, 0}}));
}

// An idle loop wakes for a message posted from another thread and ends as its handler asks.
TEST(EventLoopThreads, IdleRunEndsOnAMessagePostedFromAnotherThread) {
  std::promise<HWND> Ready;
  std::atomic<int> Handled{0};
  std::thread Owner([&] {
    HWND Wnd = AllocateHWnd([&Handled](unsigned Message, WPARAM, LPARAM) -> LRESULT {
      if (Message == WM_USER) ++Handled;
      PostQuitMessage(0);
      return 0;
    });
    Ready.set_value(Wnd);
    RunMessageLoop();
    DeallocateHWnd(Wnd);
  });
  HWND Wnd = Ready.get_future().get();
  EXPECT_TRUE(PostMessage(Wnd, WM_USER, 0, 0));
  Owner.join();
  EXPECT_EQ(Handled.load(), 1);
}

TEST(EventLoopThreads, ReceiverOfEndedThreadRefusesPosts) {
  HWND Wnd = 0;
  OnFreshThread(
      [&Wnd] { Wnd = AllocateHWnd([](unsigned, WPARAM, LPARAM) -> LRESULT { return 0; }); });
  EXPECT_FALSE(PostMessage(Wnd, WM_USER, 0, 0));
}

TEST(EventLoopTimers, TimerFiresUntilRemovedAndOnlyWhilePumped) {
  OnFreshThread([] {
    int Ticks = 0;
    TimerId T = 0;
    T = AddTimer(2, [&] {
      if (++Ticks == 3) RemoveTimer(T);  // from inside its own callback
    });
    std::this_thread::sleep_for(30ms);  // many intervals pass without pumping
    EXPECT_EQ(Ticks, 0);
    ProcessMessages();
    EXPECT_EQ(Ticks, 1);  // one tick, not one for every interval missed
    EXPECT_TRUE(PumpUntil([&] { return Ticks == 3; }));
    std::this_thread::sleep_for(20ms);
    ProcessMessages();
    EXPECT_EQ(Ticks, 3);
    EXPECT_FALSE(ResetTimer(T, 5));
  });
}

TEST(EventLoopTimers, TimerRemovedByAnEarlierCallbackOfThePassDoesNotFire) {
  OnFreshThread([] {
    std::vector<int> Fired;
    TimerId Second = 0;
    TimerId First = AddTimer(1, [&] {
      Fired.push_back(1);
      RemoveTimer(Second);
    });
    Second = AddTimer(1, [&] { Fired.push_back(2); });
    std::this_thread::sleep_for(10ms);  // both due in the same pass
    ProcessMessages();
    EXPECT_EQ(Fired, std::vector<int>{1});
    RemoveTimer(First);
  });
}

TEST(EventLoopTimers, ResetTimerRestartsWithTheNewInterval) {
  OnFreshThread([] {
    int Ticks = 0;
    TimerId T = AddTimer(3600 * 1000, [&Ticks] { ++Ticks; });
    EXPECT_TRUE(ResetTimer(T, 1));
    EXPECT_TRUE(PumpUntil([&Ticks] { return Ticks > 0; }));
    RemoveTimer(T);
  });
}

TEST(EventLoopTimers, RunMessageLoopSleepsUntilTheTimerIsDue) {
  OnFreshThread([] {
    int Ticks = 0;
    TimerId T = AddTimer(5, [&Ticks] {
      if (++Ticks == 3) PostQuitMessage(0);
    });
    RunMessageLoop();
    EXPECT_EQ(Ticks, 3);
    RemoveTimer(T);
  });
}

TEST(EventLoopDescriptors, WatchReportsReadinessUntilDisarmed) {
  OnFreshThread([] {
    Pipe P;
    std::vector<unsigned> Seen;
    WatchId W = WatchFd(P.Read, FdRead, [&Seen](int, unsigned Events) { Seen.push_back(Events); });
    EXPECT_EQ(WatchEvents(W), FdRead);
    ProcessMessages();
    EXPECT_TRUE(Seen.empty());
    ASSERT_EQ(::write(P.Write, "x", 1), 1);
    ProcessMessages();
    ProcessMessages();  // not read yet: still ready
    EXPECT_EQ(Seen, (std::vector<unsigned>{FdRead, FdRead}));
    EXPECT_TRUE(SetWatchEvents(W, 0));  // disarmed: the unread byte is ignored
    ProcessMessages();
    EXPECT_EQ(Seen.size(), 2u);
    EXPECT_TRUE(SetWatchEvents(W, FdRead));
    ProcessMessages();
    EXPECT_EQ(Seen.size(), 3u);
    char Byte;
    ASSERT_EQ(::read(P.Read, &Byte, 1), 1);
    P.CloseWrite();
    Seen.clear();
    ProcessMessages();
    ASSERT_EQ(Seen.size(), 1u);
    EXPECT_NE(Seen[0] & FdHangup, 0u);  // the writer went away
    UnwatchFd(W);
    EXPECT_FALSE(SetWatchEvents(W, FdRead));
    ProcessMessages();
    EXPECT_EQ(Seen.size(), 1u);
  });
}

TEST(EventLoopDescriptors, OneNoticeUntilActedUpon) {
  // The pattern socket notices are built on: the callback disarms, the reader re-arms.
  OnFreshThread([] {
    Pipe P;
    int Notices = 0;
    WatchId W = 0;
    W = WatchFd(P.Read, FdRead, [&](int, unsigned) {
      ++Notices;
      SetWatchEvents(W, 0);
    });
    ASSERT_EQ(::write(P.Write, "ab", 2), 2);
    for (int I = 0; I < 3; ++I) ProcessMessages();
    EXPECT_EQ(Notices, 1);
    char Byte;
    ASSERT_EQ(::read(P.Read, &Byte, 1), 1);
    SetWatchEvents(W, FdRead);  // read once: one byte left, so one more notice
    for (int I = 0; I < 3; ++I) ProcessMessages();
    EXPECT_EQ(Notices, 2);
    UnwatchFd(W);
  });
}

TEST(EventLoopDescriptors, ReadyDescriptorWakesBlockedRun) {
  Pipe P;
  std::atomic<pid_t> OwnerTid{0};
  std::thread Owner([&P, &OwnerTid] {
    std::string Data;
    WatchId W = WatchFd(P.Read, FdRead, [&Data](int Fd, unsigned) {
      char Buffer[16];
      ssize_t N = ::read(Fd, Buffer, sizeof Buffer);
      if (N > 0) Data.append(Buffer, static_cast<size_t>(N));
      if (Data == "go") PostQuitMessage(0);
    });
    OwnerTid = ThreadNumber();
    RunMessageLoop();
    UnwatchFd(W);
    EXPECT_EQ(Data, "go");
  });
  while (OwnerTid == 0) std::this_thread::yield();
  EXPECT_TRUE(WaitUntilAsleep(OwnerTid));  // blocked in its loop
  ASSERT_EQ(::write(P.Write, "go", 2), 2);
  Owner.join();
}

TEST(EventLoopSignals, QuitSignalEndsTheLoopThatInstalledTheHandlers) {
  for (int Signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(Signal);
    std::promise<pid_t> Installed;
    std::thread Owner([&Installed] {
      InstallQuitSignalHandlers();
      Installed.set_value(ThreadNumber());
      RunMessageLoop();
      EXPECT_TRUE(QuitReceived());
    });
    EXPECT_TRUE(WaitUntilAsleep(Installed.get_future().get()));  // blocked in its loop
    // Raised on this thread: the handler runs here and must reach the other thread's loop.
    std::raise(Signal);
    Owner.join();
  }
}

TEST(EventLoopSignals, PendingQuitSignalCountsAsWaitingQuit) {
  OnFreshThread([] {
    InstallQuitSignalHandlers();
    std::raise(SIGTERM);
    EXPECT_TRUE(MessageWaiting({WM_QUIT}));
    EXPECT_FALSE(QuitReceived());
    ProcessMessages();
    EXPECT_TRUE(QuitReceived());
  });
}

}  // namespace
