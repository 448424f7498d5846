// The file services session files rely on: locks that wait a bounded time, a new name that
// never replaces another file, and telling a plain file from a link to one.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/Files.hpp"
#include "platform/Process.hpp"
#include "support/ChildProcess.hpp"
#include "support/ThreadState.hpp"

using namespace Orvanta;
using OrvantaTest::TempFolder;

namespace {
// Each open makes a description of its own, so their flock locks conflict as separate
// processes' would.
class BoundedLock : public ::testing::Test {
 protected:
  int Open() {
    const int Fd = Platform::OpenFile(Name, O_RDWR);
    EXPECT_GE(Fd, 0);
    return Fd;
  }
  TempFolder Folder;
  std::string Name = Folder.Write("locked", "x");
};
}  // namespace

TEST_F(BoundedLock, WaitsForTheHolderToLetGo) {
  const int Holder = Open(), Waiter = Open(), Other = Open();
  ASSERT_TRUE(Platform::TryLockFile(Holder, true));
  // Let go once this thread waits for the lock.
  const pid_t WaiterTid = OrvantaTest::ThreadNumber();
  std::thread Release([&] {
    EXPECT_TRUE(OrvantaTest::WaitUntilAsleep(WaiterTid));
    Platform::CloseFile(Holder);
  });
  EXPECT_TRUE(Platform::LockFileWithin(Waiter, true, 10000));
  Release.join();
  // The lock is the caller's, on its own descriptor, until that is closed.
  EXPECT_FALSE(Platform::TryLockFile(Other, true));
  Platform::CloseFile(Waiter);
  EXPECT_TRUE(Platform::TryLockFile(Other, true));
  Platform::CloseFile(Other);
}

TEST_F(BoundedLock, GivesUpAfterTheTimeoutAndLeavesNoLockBehind) {
  const int Holder = Open(), Waiter = Open(), Impatient = Open(), Other = Open();
  ASSERT_TRUE(Platform::TryLockFile(Holder, true));
  EXPECT_FALSE(Platform::LockFileWithin(Waiter, true, 100));
  EXPECT_FALSE(Platform::LockFileWithin(Impatient, true, 0));  // no wait at all
  Platform::CloseFile(Impatient);
  Platform::CloseFile(Waiter);
  Platform::CloseFile(Holder);
  // The abandoned wait gets the lock once the holder is gone, and must let it go again.
  bool Locked = false;
  for (int Try = 0; Try < 500 && !Locked; ++Try) {
    Locked = Platform::TryLockFile(Other, true);
    if (!Locked) Platform::SleepMilliseconds(10);
  }
  EXPECT_TRUE(Locked);
  Platform::CloseFile(Other);
}

TEST_F(BoundedLock, SharedLocksCoexistAndKeepAnExclusiveOneOut) {
  const int Reader = Open(), Second = Open(), Writer = Open();
  ASSERT_TRUE(Platform::TryLockFile(Reader, false));
  EXPECT_TRUE(Platform::LockFileWithin(Second, false, 100));
  EXPECT_FALSE(Platform::LockFileWithin(Writer, true, 100));
  Platform::CloseFile(Writer);
  Platform::CloseFile(Second);
  Platform::CloseFile(Reader);
}

TEST(NewName, NeverReplacesAFileAndKeepsTheOpenFile) {
  TempFolder Folder;
  const std::string From = Folder.Write("new", "");
  const std::string Taken = Folder.Write("taken", "other");
  const int Fd = Platform::OpenFile(From, O_RDWR);
  ASSERT_TRUE(Platform::TryLockFile(Fd, true));

  EXPECT_EQ(Platform::MoveToNewName(From, Taken), Platform::NewNameResult::Exists);
  EXPECT_EQ(OrvantaTest::ReadFileText(Taken), "other");
  EXPECT_TRUE(std::filesystem::exists(From));

  const std::string To = Folder.File("final");
  EXPECT_EQ(Platform::MoveToNewName(From, To), Platform::NewNameResult::Named);
  EXPECT_FALSE(std::filesystem::exists(From));
  EXPECT_TRUE(Platform::IsSameFile(Fd, To));
  // Written and still locked through the descriptor opened under the old name.
  ASSERT_TRUE(Platform::ReplaceFileContent(Fd, "mine"));
  EXPECT_EQ(OrvantaTest::ReadFileText(To), "mine");
  const int Other = Platform::OpenFile(To, O_RDWR);
  EXPECT_FALSE(Platform::TryLockFile(Other, true));
  Platform::CloseFile(Other);
  Platform::CloseFile(Fd);

  EXPECT_EQ(Platform::MoveToNewName(Folder.File("missing"), Folder.File("elsewhere")),
            Platform::NewNameResult::Failed);
}

TEST(RegularFile, OnlyAPlainFileByThatVeryName) {
  TempFolder Folder;
  const std::string Plain = Folder.Write("plain", "x");
  std::filesystem::create_symlink(Plain, Folder.File("link"));
  std::filesystem::create_symlink(Folder.File("nowhere"), Folder.File("dangling"));
  std::filesystem::create_directory(Folder.File("folder"));
  const struct {
    const char* Name;
    bool Expected;
  } Cases[] = {
      {"plain", true}, {"link", false}, {"dangling", false}, {"folder", false}, {"missing", false}};
  for (const auto& C : Cases)
    EXPECT_EQ(Platform::RegularFileExists(Folder.File(C.Name)), C.Expected) << C.Name;
}
