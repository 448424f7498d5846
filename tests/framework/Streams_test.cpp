/*
 * Checks the framework's streams: a memory stream that grows, seeks and clamps its position, and
 * file streams that create, open, share, resize and buffer their writes, plus a handle stream over
 * no valid descriptor. ReadAll rewinds any stream, reads all Size bytes, and leaves the position
 * at the end. File tests work in a fresh temporary folder from the FileStreams fixture. Several
 * keep one stream open while trying a second, to check share locks and the exact EFOpenError
 * messages.
 */
#include "framework/Streams.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "framework/SysUtils.hpp"
#include "support/ChildProcess.hpp"

using namespace Orvanta;

namespace {

// For an empty stream no read is made and an empty string comes back.
std::string ReadAll(TStream& S) {
  std::string Out(static_cast<size_t>(S.Size()), '\0');
  S.SetPosition(0);
  if (!Out.empty()) S.ReadBuffer(Out.data(), static_cast<int64_t>(Out.size()));
  return Out;
}

TEST(TMemoryStream, GrowsSeeksAndReads) {
  TMemoryStream S;
  EXPECT_EQ(S.Size(), 0);
  std::string Big(100000, 'x');
  S.WriteString("hello");
  S.WriteString(Big);
  EXPECT_EQ(S.Size(), 100005);
  EXPECT_EQ(S.Position(), 100005);

  EXPECT_EQ(S.Seek(1, soBeginning), 1);
  // Overwriting bytes 1 and 2 turns "hello" into "hELlo" without changing the size of 100005.
  S.WriteString("EL");  // overwrites in place
  // 100005 - 3 = 100002, then 2 back from there gives 100000.
  EXPECT_EQ(S.Seek(-3, soEnd), 100002);
  EXPECT_EQ(S.Seek(-2, soCurrent), 100000);
  EXPECT_EQ(S.Seek(-5, soBeginning), 0);  // never before the start

  char Buffer[8] = {};
  EXPECT_EQ(S.Read(Buffer, 5), 5);
  EXPECT_EQ(std::string(Buffer, 5), "hELlo");
  S.Seek(-2, soEnd);
  // The position is 100003, so of the 8 bytes asked for only 2 remain.
  EXPECT_EQ(S.Read(Buffer, 8), 2);  // what is left
  EXPECT_EQ(S.Read(Buffer, 8), 0);
  // ReadBuffer throws when it cannot get the full count, whereas Read just returns fewer bytes.
  EXPECT_THROW(S.ReadBuffer(Buffer, 1), Exception);

  S.SetSize(3);
  // The position was 100005, beyond the new size, so it is clamped to 3.
  EXPECT_EQ(S.Position(), 3);  // pulled back inside
  EXPECT_EQ(ReadAll(S), "hEL");
  S.Seek(10, soBeginning);  // writing past the end fills the gap
  S.WriteString("!");
  // Writing one byte at offset 10 makes the size 11, with offsets 3 to 9 filling the gap.
  EXPECT_EQ(S.Size(), 11);
  S.Clear();
  EXPECT_EQ(S.Size(), 0);
  EXPECT_EQ(S.Position(), 0);
}

class FileStreams : public ::testing::Test {
 protected:
  OrvantaTest::TempFolder Folder;
};

TEST_F(FileStreams, CreateWritesAndOpenReads) {
  std::string Name = Folder.File("data.bin");
  // Opening a missing file for reading fails and does not create it.
  EXPECT_THROW(TFileStream(Name, fmOpenRead), EFOpenError);
  {
    TFileStream Out(Name, fmCreate);
    Out.WriteString("first version, longer");
  }
  {
    TFileStream Out(Name, fmCreate);  // truncates
    Out.WriteString("second");
  }
  TFileStream In(Name, fmOpenRead | fmShareDenyWrite);
  EXPECT_EQ(In.FileName(), Name);
  EXPECT_EQ(ReadAll(In), "second");
  try {
    TFileStream Missing(Folder.File("missing"), fmOpenRead);
    FAIL() << "opened a missing file";
  } catch (const EFOpenError& E) {
    // The message includes the file name, so the name can be found in it.
    EXPECT_NE(E.Message.find("missing"), std::string::npos) << E.Message;
  }
}

// Each case holds the first stream open while it tries the second; the first closes at the end of
// the iteration, releasing its lock before the next case.
TEST_F(FileStreams, ShareModesOfTwoOpens) {
  struct Case {
    unsigned First, Second;
    bool SecondOpens;
  };
  // Exclusive conflicts with exclusive and with a writer; deny-write conflicts with exclusive, and
  // deny-read with a reader. Two deny-write readers can share, and a second open with
  // fmShareDenyNone is expected to succeed even while the first holds fmShareExclusive.
  const Case Cases[] = {
      {fmOpenRead | fmShareExclusive, fmOpenRead | fmShareExclusive, false},
      {fmOpenRead | fmShareExclusive, fmOpenReadWrite | fmShareDenyWrite, false},
      {fmOpenReadWrite | fmShareDenyWrite, fmOpenRead | fmShareExclusive, false},
      {fmOpenReadWrite | fmShareDenyRead, fmOpenRead | fmShareDenyWrite, false},
      {fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareDenyWrite, true},
      {fmOpenRead | fmShareExclusive, fmOpenRead | fmShareDenyNone, true},
  };
  std::string Name = Folder.Write("shared.txt", "content");
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << std::hex << C.First << " then " << C.Second);
    TFileStream First(Name, C.First);
    if (C.SecondOpens)
      EXPECT_NO_THROW(TFileStream(Name, C.Second));
    else
      EXPECT_THROW(TFileStream(Name, C.Second), EFOpenError);
  }
  TFileStream Again(Name, fmOpenRead | fmShareExclusive);  // every earlier lock was released
}

// Each failure names the operation, the file and the reason, the system's own where it has one.
TEST_F(FileStreams, OpenFailuresSayWhatWhichFileAndWhy) {
  const std::string Busy = Folder.Write("busy.txt", "keep me");
  const std::string Dir = Folder.Path();
  // Holder keeps an exclusive lock on Busy for the whole test, so the last two cases fail for
  // sharing, not for a system error.
  TFileStream Holder(Busy, fmOpenRead | fmShareExclusive);
  struct Case {
    std::string Name;
    unsigned Mode;
    std::string Message;
  };
  // A sharing conflict has no system text, so the framework's own reason "The file is in use" is
  // used, after "open" or "create" according to the mode.
  const Case Cases[] = {
      {Folder.File("missing"), fmOpenRead,
       "Cannot open file " + Folder.File("missing") + ": No such file or directory"},
      {Folder.File("no/file"), fmCreate,
       "Cannot create file " + Folder.File("no/file") + ": No such file or directory"},
      {Dir, fmOpenWrite, "Cannot open file " + Dir + ": Is a directory"},
      {Dir, fmCreate, "Cannot create file " + Dir + ": Is a directory"},
      {Busy, fmOpenRead | fmShareDenyWrite, "Cannot open file " + Busy + ": The file is in use"},
      {Busy, fmCreate, "Cannot create file " + Busy + ": The file is in use"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    try {
      TFileStream Stream(C.Name, C.Mode);
      ADD_FAILURE() << "opened";
    } catch (const EFOpenError& E) {
      EXPECT_EQ(E.Message, C.Message);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(Folder.File("missing")));
}

TEST_F(FileStreams, SeeksAndResizesTheFile) {
  const std::string Name = Folder.File("sized.bin");
  TFileStream Stream(Name, fmCreate);
  Stream.WriteString("0123456789");
  // After writing 10 bytes the position is 10, and 3 back is 7.
  EXPECT_EQ(Stream.Seek(-3, soCurrent), 7);
  Stream.SetSize(4);
  EXPECT_EQ(Stream.Size(), 4);
  EXPECT_EQ(Folder.Read("sized.bin"), "0123");
  // Truncating to 4 left the file as "0123"; one byte before the end is offset 3.
  EXPECT_EQ(Stream.Seek(-1, soEnd), 3);
  char Byte = 0;
  EXPECT_EQ(Stream.Read(&Byte, 1), 1);
  EXPECT_EQ(Byte, '3');
  EXPECT_EQ(Stream.Read(&Byte, 1), 0);
}

TEST_F(FileStreams, ResizingAStreamWithoutAFileSaysWhy) {
  // With descriptor -1, SetSize throws an Exception whose message joins a fixed prefix with the
  // system's reason, while Seek and Read return -1 without throwing.
  THandleStream Stream(-1);
  try {
    Stream.SetSize(0);
    FAIL() << "resized";
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message, "Stream size cannot be changed: Bad file descriptor");
  }
  EXPECT_EQ(Stream.Seek(0, soEnd), -1);
  char Byte;
  EXPECT_EQ(Stream.Read(&Byte, 1), -1);
}

TEST_F(FileStreams, CreatingALockedFileLeavesItAlone) {
  std::string Name = Folder.Write("busy.txt", "keep me");
  {
    TFileStream Holder(Name, fmOpenRead | fmShareExclusive);
    // fmCreate on a file locked by another stream throws before truncating, so the content stays
    // "keep me".
    EXPECT_THROW(TFileStream(Name, fmCreate), EFOpenError);
  }
  EXPECT_EQ(Folder.Read("busy.txt"), "keep me");
}

TEST_F(FileStreams, WriteBufferIsWrittenOnFlushAndOnFree) {
  std::string Name = Folder.File("buffered.txt");
  auto SizeOnDisk = [&Name] { return std::filesystem::file_size(Name); };
  {
    TFileStream Out(Name, fmCreate);
    // With a 16-byte buffer, "abc" and "def" are held in memory and nothing is on disk until
    // FlushBuffer.
    Out.SetWriteBuffer(16);
    Out.WriteString("abc");
    Out.WriteString("def");
    EXPECT_EQ(SizeOnDisk(), 0u);
    EXPECT_TRUE(Out.FlushBuffer());
    EXPECT_EQ(SizeOnDisk(), 6u);
    Out.WriteString("ghij");
    // "ghij" is buffered; 20 bytes do not fit, so the buffered 4 go out first and then the 20,
    // giving 6 + 4 + 20 = 30 bytes on disk.
    Out.WriteString(std::string(20, 'k'));  // larger than the buffer: after what is buffered
    EXPECT_EQ(Folder.Read("buffered.txt"), "abcdefghij" + std::string(20, 'k'));
    Out.WriteString("tail");
    // "tail" stays buffered, so the file remains 30 bytes until the stream is destroyed at the end
    // of the block.
    EXPECT_EQ(SizeOnDisk(), 30u);
  }
  EXPECT_EQ(Folder.Read("buffered.txt"), "abcdefghij" + std::string(20, 'k') + "tail");

  // A plain handle stream writes its buffer out when freed as well.
  TFileStream Holder(Name, fmOpenWrite | fmShareDenyNone);
  {
    // Holder opened the file for writing without truncating it, so this stream starts at offset 0,
    // and "XY" overwrites "ab" only once the buffer is written out when Handle is destroyed.
    THandleStream Handle(Holder.Handle());
    Handle.SetWriteBuffer(64);
    Handle.WriteString("XY");
    EXPECT_EQ(Folder.Read("buffered.txt").substr(0, 2), "ab");
  }
  EXPECT_EQ(Folder.Read("buffered.txt").substr(0, 3), "XYc");
}

}  // namespace
