// The platform's file calls that say what an open is for (create new, open existing, open or
// create, append) and explain a failure with the operation, the file and the system's text.
#include "platform/Files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.hpp"

using namespace Orvanta;
using OrvantaTest::TempFolder;

namespace {

// A test program runs in the C locale, so the system's texts are glibc's English ones.
TEST(PlatformErrors, SystemTextsAndTheOneSpellingOfAFileError) {
  // 99999 is not an errno value, so the expected text is the system's generic form with the number
  // in it.
  EXPECT_EQ(Platform::ErrorText(ENOENT), "No such file or directory");
  EXPECT_EQ(Platform::ErrorText(EACCES), "Permission denied");
  EXPECT_EQ(Platform::ErrorText(99999), "Unknown error 99999");
  // errno is set by hand so LastErrorText has a known value to read; it reports whatever errno
  // holds when it is called.
  errno = EISDIR;
  EXPECT_EQ(Platform::LastErrorText(), "Is a directory");
  // Every failure message in these tests has this shape: "Cannot ", the operation, " file ", the
  // path, ": " and the reason.
  EXPECT_EQ(Platform::FileErrorMessage("create", "/x/y", "Permission denied"),
            "Cannot create file /x/y: Permission denied");
}

// Whether a descriptor can be read and written, found by trying: a read of one byte that does
// not fail, a write of one byte that goes out.
bool CanRead(int Fd) {
  // A read that returns 0 at the end of the file still counts as readable; only -1, as on a
  // write-only descriptor, means it is not.
  char Byte;
  return Platform::ReadFromFile(Fd, &Byte, 1) >= 0;
}
bool CanWrite(int Fd) {
  // On a read-only descriptor the write fails and WriteAll gives false. On a writable one it
  // overwrites one byte at the current offset, so an existing file keeps its size.
  return Platform::WriteAll(Fd, "w", 1);
}

// SetUp gives each test a regular file "taken" holding "old", a link "dangling" to the absent
// "nowhere", a link "to-taken" to "taken", and an empty directory "folder".
class IntentFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    Taken = Folder.Write("taken", "old");
    // The target "nowhere" is never created, so the later checks that it still does not exist show
    // that no call followed this link to make it.
    std::filesystem::create_symlink(Folder.File("nowhere"), Folder.File("dangling"));
    std::filesystem::create_symlink(Taken, Folder.File("to-taken"));
    std::filesystem::create_directory(Folder.File("folder"));
  }
  TempFolder Folder;
  std::string Taken;
};

TEST_F(IntentFiles, CreateNewFileMakesOnlyANewPrivateFile) {
  struct Case {
    const char* Name;
    Platform::CreateResult Expected;
    const char* Reason;  // the system's text in the message, when not created
  };
  // Any existing name counts as taken, whether it is a file, a link to one, a link to nothing or a
  // directory. Only a missing parent folder gives Failed.
  const Case Cases[] = {
      {"fresh", Platform::CreateResult::Created, ""},
      {"taken", Platform::CreateResult::Exists, "File exists"},
      {"to-taken", Platform::CreateResult::Exists, "File exists"},
      // A link to nothing is not followed to make its target.
      {"dangling", Platform::CreateResult::Exists, "File exists"},
      {"folder", Platform::CreateResult::Exists, "File exists"},
      {"no-folder/file", Platform::CreateResult::Failed, "No such file or directory"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Path = Folder.File(C.Name);
    // Starting from a value that no failing call returns shows that a failure sets Fd to -1 rather
    // than leaving it unchanged.
    int Fd = 12345;
    std::string Error;
    EXPECT_EQ(Platform::CreateNewFile(Path, Fd, Error), C.Expected);
    if (C.Expected != Platform::CreateResult::Created) {
      EXPECT_EQ(Fd, -1);
      EXPECT_EQ(Error, "Cannot create file " + Path + ": " + C.Reason);
      continue;
    }
    ASSERT_GE(Fd, 0);
    struct stat St;
    ASSERT_EQ(::fstat(Fd, &St), 0);
    // Only the permission bits are compared: read and write for the owner, nothing for group and
    // others.
    EXPECT_EQ(St.st_mode & 0777, 0600u);
    EXPECT_EQ(St.st_size, 0);
    ASSERT_TRUE(Platform::WriteAll(Fd, "new", 3));
    std::string Content;
    // After the write the offset is 3, so getting "new" back shows that ReadWholeFile reads from
    // the start and that the new descriptor is also open for reading.
    EXPECT_TRUE(Platform::ReadWholeFile(Fd, Content));
    EXPECT_EQ(Content, "new");
    Platform::CloseFile(Fd);
  }
  EXPECT_FALSE(std::filesystem::exists(Folder.File("nowhere")));
  // The refused create on "taken" neither truncated nor rewrote it.
  EXPECT_EQ(Folder.Read("taken"), "old");
}

TEST_F(IntentFiles, OpenExistingFileOpensForItsAccessAndCreatesNothing) {
  using Platform::FileAccess;
  using Platform::LinkPolicy;
  using Platform::OpenResult;
  struct Case {
    const char* Name;
    FileAccess Access;
    LinkPolicy Links;
    OpenResult Expected;
    const char* Reason;  // the system's text in the message, when not opened
  };
  // With Refuse, a link is not opened even when its target exists; that case expects Missing with
  // the system's text for a link loop. A directory gives Failed, not Missing.
  const Case Cases[] = {
      {"taken", FileAccess::Read, LinkPolicy::Follow, OpenResult::Opened, ""},
      {"taken", FileAccess::Write, LinkPolicy::Refuse, OpenResult::Opened, ""},
      {"taken", FileAccess::ReadWrite, LinkPolicy::Refuse, OpenResult::Opened, ""},
      {"to-taken", FileAccess::Read, LinkPolicy::Follow, OpenResult::Opened, ""},
      {"to-taken", FileAccess::Read, LinkPolicy::Refuse, OpenResult::Missing,
       "Too many levels of symbolic links"},
      {"missing", FileAccess::ReadWrite, LinkPolicy::Follow, OpenResult::Missing,
       "No such file or directory"},
      {"dangling", FileAccess::Write, LinkPolicy::Follow, OpenResult::Missing,
       "No such file or directory"},
      {"folder", FileAccess::Write, LinkPolicy::Follow, OpenResult::Failed, "Is a directory"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Path = Folder.File(C.Name);
    int Fd = 12345;
    std::string Error;
    EXPECT_EQ(Platform::OpenExistingFile(Path, C.Access, Fd, Error, C.Links), C.Expected);
    if (C.Expected != OpenResult::Opened) {
      EXPECT_EQ(Fd, -1);
      EXPECT_EQ(Error, "Cannot open file " + Path + ": " + C.Reason);
      continue;
    }
    ASSERT_GE(Fd, 0);
    // Earlier cases wrote one byte over an existing one through CanWrite, at offset 0 or, after
    // CanRead, at offset 1, so the size stays 3.
    EXPECT_EQ(std::filesystem::file_size(Taken), 3u);  // opening empties nothing
    // Write gives a descriptor that fails reads, Read one that fails writes, and ReadWrite passes
    // both checks.
    EXPECT_EQ(CanRead(Fd), C.Access != FileAccess::Write);
    EXPECT_EQ(CanWrite(Fd), C.Access != FileAccess::Read);
    Platform::CloseFile(Fd);
  }
  // No failed open created the missing name or the dangling link's target.
  EXPECT_FALSE(std::filesystem::exists(Folder.File("missing")));
  EXPECT_FALSE(std::filesystem::exists(Folder.File("nowhere")));
}

TEST_F(IntentFiles, OpenOrCreateFileKeepsWhatIsThere) {
  int Fd = -1;
  std::string Error;
  // An existing file is opened without truncation, and for writing as well as reading.
  ASSERT_TRUE(Platform::OpenOrCreateFile(Taken, Fd, Error)) << Error;
  std::string Content;
  EXPECT_TRUE(Platform::ReadWholeFile(Fd, Content));
  EXPECT_EQ(Content, "old");
  EXPECT_TRUE(CanWrite(Fd));
  Platform::CloseFile(Fd);

  const std::string Fresh = Folder.File("fresh");
  ASSERT_TRUE(Platform::OpenOrCreateFile(Fresh, Fd, Error)) << Error;
  // Content still holds "old" from above, so expecting "" also shows that ReadWholeFile replaces
  // the string instead of adding to it.
  EXPECT_TRUE(Platform::ReadWholeFile(Fd, Content));
  EXPECT_EQ(Content, "");
  Platform::CloseFile(Fd);
  EXPECT_TRUE(Platform::RegularFileExists(Fresh));

  // The parent folder does not exist, so creating fails and the message names create, not open.
  const std::string Lost = Folder.File("no-folder/file");
  EXPECT_FALSE(Platform::OpenOrCreateFile(Lost, Fd, Error));
  EXPECT_EQ(Fd, -1);
  EXPECT_EQ(Error, "Cannot create file " + Lost + ": No such file or directory");
}

TEST_F(IntentFiles, AppendToFileAddsAtTheEndAndCreatesWhenMissing) {
  std::string Error;
  const std::string Log = Folder.File("log");
  EXPECT_TRUE(Platform::AppendToFile(Log, "one\n", Error)) << Error;
  EXPECT_TRUE(Platform::AppendToFile(Log, "two\n", Error)) << Error;
  EXPECT_EQ(Folder.Read("log"), "one\ntwo\n");
  // Appending "er" to "old" gives "older": the existing bytes stay and the new text goes after
  // them.
  EXPECT_TRUE(Platform::AppendToFile(Taken, "er", Error)) << Error;
  EXPECT_EQ(Folder.Read("taken"), "older");

  const std::string Dir = Folder.File("folder");
  EXPECT_FALSE(Platform::AppendToFile(Dir, "x", Error));
  // A failed append is reported as a write failure.
  EXPECT_EQ(Error, "Cannot write file " + Dir + ": Is a directory");
}

// Writers that each open the file themselves, as separate processes do: every line must
// arrive whole and none may overwrite another.
TEST_F(IntentFiles, AppendsOfSeveralWritersNeverMix) {
  const std::string Log = Folder.File("shared-log");
  // 4 writers times 200 lines of 600 bytes make 480000 bytes; each line is 599 copies of its
  // writer's letter, 'a' to 'd', followed by a newline.
  const int Writers = 4, LinesEach = 200;
  const size_t LineLength = 600;
  std::vector<std::thread> Threads;
  for (int W = 0; W < Writers; ++W) {
    // W is captured by value because the loop variable changes while the threads run; Log is
    // captured by reference and outlives every thread, since all are joined below.
    Threads.emplace_back([&, W] {
      const std::string Line(LineLength - 1, static_cast<char>('a' + W));
      std::string Error;
      // Results are not checked here; a failed append would show up as a short file at the size
      // check.
      for (int I = 0; I < LinesEach; ++I) Platform::AppendToFile(Log, Line + "\n", Error);
    });
  }
  for (std::thread& T : Threads) T.join();
  const std::string Content = Folder.Read("shared-log");
  ASSERT_EQ(Content.size(), Writers * LinesEach * LineLength);
  // Each 600-byte slot must be one letter repeated 599 times and then a newline; interleaved
  // appends would put two letters or a misplaced newline into some slot.
  for (size_t Start = 0; Start < Content.size(); Start += LineLength) {
    const std::string Line = Content.substr(Start, LineLength);
    ASSERT_EQ(Line, std::string(LineLength - 1, Line[0]) + "\n") << "at " << Start;
  }
}

TEST_F(IntentFiles, ReadSeekAndSizeOnADescriptor) {
  const std::string Name = Folder.Write("digits", "0123456789");
  int Fd = -1;
  std::string Error;
  ASSERT_EQ(Platform::OpenExistingFile(Name, Platform::FileAccess::ReadWrite, Fd, Error),
            Platform::OpenResult::Opened);
  char Buffer[16] = {};
  // In "0123456789", offset 4 holds '4', so reading three bytes gives "456" and leaves the offset
  // at 7.
  EXPECT_EQ(Platform::SeekFile(Fd, 4, Platform::SeekOrigin::Start), 4);
  EXPECT_EQ(Platform::ReadFromFile(Fd, Buffer, 3), 3);
  EXPECT_EQ(std::string(Buffer, 3), "456");
  EXPECT_EQ(Platform::SeekFile(Fd, 0, Platform::SeekOrigin::Current), 7);
  // From the end, -2 lands at 10 - 2 = 8.
  EXPECT_EQ(Platform::SeekFile(Fd, -2, Platform::SeekOrigin::End), 8);

  // Shrinking to 5 keeps "01234" and leaves the offset at 8, now past the end, so the next read
  // returns 0 bytes.
  EXPECT_TRUE(Platform::SetFileSize(Fd, 5));
  EXPECT_EQ(Platform::SeekFile(Fd, 0, Platform::SeekOrigin::Current), 8);  // did not move
  EXPECT_EQ(Platform::ReadFromFile(Fd, Buffer, sizeof Buffer), 0);         // past the end
  EXPECT_EQ(Folder.Read("digits"), "01234");
  EXPECT_TRUE(Platform::SetFileSize(Fd, 7));
  // Growing to 7 adds two zero bytes; the expected string is built with an explicit length because
  // a plain literal would end at its first zero byte.
  EXPECT_EQ(Folder.Read("digits"), std::string("01234\0\0", 7));

  // A negative position from the start is rejected, and the system's text for an invalid argument
  // is left for LastErrorText.
  EXPECT_EQ(Platform::SeekFile(Fd, -1, Platform::SeekOrigin::Start), -1);
  EXPECT_EQ(Platform::LastErrorText(), "Invalid argument");
  Platform::CloseFile(Fd);

  // No descriptor at all: each call fails and leaves the reason for LastErrorText.
  EXPECT_EQ(Platform::ReadFromFile(-1, Buffer, 1), -1);
  EXPECT_EQ(Platform::LastErrorText(), "Bad file descriptor");
  EXPECT_EQ(Platform::SeekFile(-1, 0, Platform::SeekOrigin::End), -1);
  EXPECT_EQ(Platform::LastErrorText(), "Bad file descriptor");
  EXPECT_FALSE(Platform::SetFileSize(-1, 0));
  EXPECT_EQ(Platform::LastErrorText(), "Bad file descriptor");
}

}  // namespace
