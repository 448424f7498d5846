/*
 * Tests TThread through small subclasses whose Execute runs on a separate thread and leaves its
 * result in ReturnValue, which WaitFor hands back once the thread is done. The tests cover threads
 * created running or suspended, started with Start or Resume, and stopped by Terminate, which sets
 * a flag that Execute polls. They also check that deleting a running thread terminates it and
 * waits, that FreeOnTerminate deletes the object itself, and that an exception from Execute is
 * kept in FatalException.
 */
#include "framework/Threads.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "framework/SysUtils.hpp"

using namespace Orvanta;
using namespace std::chrono_literals;

namespace {

// Execute reads members that exist only once the derived constructor has run.
class TSumThread : public TThread {
 public:
  TSumThread(bool CreateSuspended, std::vector<int> Values)
      : TThread(CreateSuspended), FValues(std::move(Values)) {}
  std::thread::id RanOn;

 protected:
  void Execute() override {
    // Recorded from inside Execute, so comparing it with ThreadID shows that Execute ran on the
    // thread the object reports.
    RanOn = std::this_thread::get_id();
    // For {1, 2, 3, 4} this is 10, the value WaitFor is expected to return.
    ReturnValue = std::accumulate(FValues.begin(), FValues.end(), 0);
  }

 private:
  std::vector<int> FValues;
};

// Runs until told to terminate.
class TSpinThread : public TThread {
 public:
  TSpinThread() : TThread(true) {}
  std::promise<void> Started;

 protected:
  void Execute() override {
    // Fulfilled before the loop, so the test can wait until Execute really runs; otherwise
    // Terminate might come before Execute starts.
    Started.set_value();
    while (!Terminated()) std::this_thread::sleep_for(1ms);
    // Reached only after the loop ends, so a WaitFor result of 5 shows that Terminate ended
    // Execute.
    ReturnValue = 5;
  }
};

TEST(TThread, CreatedRunningStartsOnceTheObjectIsComplete) {
  // Create forwards its arguments to the TSumThread constructor.
  auto* Thread = TThread::Create<TSumThread>(false, std::vector<int>{1, 2, 3, 4});
  EXPECT_EQ(Thread->WaitFor(), 10);
  EXPECT_TRUE(Thread->Finished());
  EXPECT_EQ(Thread->RanOn, Thread->ThreadID());
  EXPECT_NE(Thread->ThreadID(), std::this_thread::get_id());
  delete Thread;
}

TEST(TThread, WaitForStartsARunningThreadMadeWithNew) {
  // Built on the stack rather than through Create; 20 + 22 gives 42.
  TSumThread Thread(false, {20, 22});
  EXPECT_EQ(Thread.WaitFor(), 42);
  EXPECT_EQ(Thread.WaitFor(), 42);  // a second wait returns at once
}

TEST(TThread, SuspendedThreadRunsOnlyAfterStart) {
  auto* Thread = TThread::Create<TSumThread>(true, std::vector<int>{7});
  EXPECT_EQ(Thread->ThreadID(), std::thread::id());
  EXPECT_FALSE(Thread->Finished());
  // Waiting on a thread that was never started throws rather than blocking forever.
  EXPECT_THROW(Thread->WaitFor(), Exception);
  Thread->Start();
  Thread->Start();  // no second thread
  EXPECT_EQ(Thread->WaitFor(), 7);
  delete Thread;

  TSumThread NeverStarted(true, {1});  // freeing an unstarted thread waits for nothing
}

TEST(TThread, TerminateEndsExecuteAndDestructionWaits) {
  TSpinThread Thread;
  auto Started = Thread.Started.get_future();
  Thread.Resume();
  Started.wait();
  EXPECT_FALSE(Thread.Terminated());
  Thread.Terminate();
  EXPECT_TRUE(Thread.Terminated());
  EXPECT_EQ(Thread.WaitFor(), 5);

  auto* Running = new TSpinThread;
  auto RunningStarted = Running->Started.get_future();
  Running->Start();
  RunningStarted.wait();
  delete Running;  // terminates it and waits for it, rather than leaving it running
}

TEST(TThread, FreeOnTerminateDeletesTheObject) {
  std::promise<void> Deleted;
  class TSelfFreeing : public TThread {
   public:
    explicit TSelfFreeing(std::promise<void>& D) : TThread(false), FDeleted(D) {
      // Set in the constructor, so it is in place before Execute can finish.
      FreeOnTerminate = true;
    }
    ~TSelfFreeing() override { FDeleted.set_value(); }

   protected:
    void Execute() override {}

   private:
    std::promise<void>& FDeleted;
  };
  TThread::Create<TSelfFreeing>(Deleted);
  // The 20 s limit only stops a hang; the destructor fulfilling the promise is what shows the
  // object was deleted.
  EXPECT_EQ(Deleted.get_future().wait_for(20s), std::future_status::ready);
}

TEST(TThread, ExceptionInExecuteIsKept) {
  class TFailing : public TThread {
   public:
    TFailing() : TThread(false) {}

   protected:
    void Execute() override { throw std::runtime_error("execute failed"); }
  };
  auto* Thread = TThread::Create<TFailing>();
  // WaitFor returns normally even though Execute threw.
  Thread->WaitFor();
  ASSERT_TRUE(Thread->FatalException());
  EXPECT_THROW(std::rethrow_exception(Thread->FatalException()), std::runtime_error);
  delete Thread;
}

}  // namespace
