// The persistent CGI server's queue file and request files, on files of a test folder: the
// record layout other processes read, records that must survive every edit, and the answer
// a client copies.
#include <gtest/gtest.h>

#include <poll.h>

#include <cstring>

#include "framework/SysUtils.hpp"
#include "frontends/cgi/CgiQueue.hpp"
#include "frontends/cgi/CgiRequestFile.hpp"
#include "frontends/cgi/CgiServer.hpp"
#include "platform/WindowMark.hpp"
#include "support/ChildProcess.hpp"

using namespace Orvanta;
using namespace OrvantaTest;

namespace {
// Decodes the whole queue file at once, so a test sees exactly the records another process would
// read from disk.
std::vector<TQueueRecord> RecordsIn(const std::string& Path) {
  return DecodeQueueRecords(ReadFileText(Path));
}
}  // namespace

// A record is 268 bytes: the status byte at offset 0, the queue time as an 8-byte double at offset
// 4, and the name as a zero-terminated field from offset 12, so 12 + 256 = 268.
TEST(CgiQueueRecord, HasTheLayoutOtherProcessesRead) {
  const TQueueRecord Record{TQueueStatus::Serving, 46000.5, "/srv/Temp/shop_C_00AF_REQ"};
  const std::string Bytes = EncodeQueueRecord(Record);
  ASSERT_EQ(Bytes.size(), 268u);
  EXPECT_EQ(Bytes[0], 1);
  double Queued = 0;
  std::memcpy(&Queued, Bytes.data() + 4, 8);  // the machine is little-endian, as the file
  EXPECT_EQ(Queued, 46000.5);
  EXPECT_EQ(std::string(Bytes.data() + 12), Record.Name);
  EXPECT_EQ(Bytes[12 + Record.Name.size()], '\0');

  // Records lie back to back with no separator, so two copies of the same 268 bytes decode as two
  // records.
  const auto Back = DecodeQueueRecords(Bytes + Bytes);
  ASSERT_EQ(Back.size(), 2u);
  EXPECT_EQ(Back[1].Name, Record.Name);
  EXPECT_EQ(Back[1].Status, TQueueStatus::Serving);
  EXPECT_EQ(Back[1].Queued, 46000.5);
}

// The name is read only up to the 256 bytes of its field even when no zero ends it. The unknown
// status 7 reads as Serving, so the record stays in the queue. The trailing 100 bytes are less
// than a record and are ignored.
TEST(CgiQueueRecord, ReadsDamagedContentWithinItsBounds) {
  std::string Full(268, 'N');  // a name field without its zero
  Full[0] = 7;                 // a status nobody writes
  const auto Records = DecodeQueueRecords(Full + std::string(100, '\0'));  // and a piece
  ASSERT_EQ(Records.size(), 1u);
  EXPECT_EQ(Records[0].Name, std::string(256, 'N'));
  EXPECT_EQ(Records[0].Status, TQueueStatus::Serving);  // never taken, kept until completed
  // 267 bytes is one short of a full record, so nothing is decoded.
  EXPECT_TRUE(DecodeQueueRecords(std::string(267, '\0')).empty());
}

class CgiQueue : public ::testing::Test {
 protected:
  TempFolder Folder;
  TCgiServerNames Names = TCgiServerNames::ForBaseName(Folder.File("shop"));
  TCgiQueueFile Queue{Names.QueueFile()};
  std::string Request(int I) { return Names.RequestFile(IntToHex(static_cast<uint64_t>(I), 4)); }
  void MakeQueue() { Folder.Write("shop_S", ""); }
};

// Removing record 50 of 100 must keep the other 99 in their order. The removed name then reads as
// Done, while a name still in the queue reads as Pending.
TEST_F(CgiQueue, ALongQueueLosesNoRecordWhenOneIsCompleted) {
  MakeQueue();
  for (int I = 0; I < 100; ++I) ASSERT_TRUE(Queue.Append(Request(I)));
  ASSERT_TRUE(Queue.Remove(Request(50)));
  const auto Records = RecordsIn(Queue.Path());
  ASSERT_EQ(Records.size(), 99u);
  EXPECT_EQ(Records.front().Name, Request(0));
  EXPECT_EQ(Records.back().Name, Request(99));
  EXPECT_EQ(Queue.StatusOf(Request(50)), TRequestStatus::Done);
  EXPECT_EQ(Queue.StatusOf(Request(99)), TRequestStatus::Pending);
}

// TakeNext looks only at the first pending record. It marks that record Serving when the predicate
// accepts its name. Otherwise it reports Taken false and leaves the record pending, without
// skipping ahead to Request(2).
TEST_F(CgiQueue, TakesPendingRecordsInOrderAndStopsAtAnotherFrontEndsRecord) {
  MakeQueue();
  ASSERT_TRUE(Queue.Append(Request(1)));
  ASSERT_TRUE(Queue.Append(Folder.File("profile.ini")));
  ASSERT_TRUE(Queue.Append(Request(2)));
  const auto TakesStandard = [](const std::string& Name) {
    return UpperCase(Name).ends_with("_REQ");
  };
  TQueueRecord Record;
  bool Taken = false;
  ASSERT_TRUE(Queue.TakeNext(TakesStandard, Record, Taken));
  EXPECT_TRUE(Taken);
  EXPECT_EQ(Record.Name, Request(1));
  EXPECT_EQ(Queue.StatusOf(Request(1)), TRequestStatus::Serving);

  ASSERT_TRUE(Queue.TakeNext(TakesStandard, Record, Taken));
  EXPECT_FALSE(Taken);  // the Win-CGI record is next: left pending for its own server
  EXPECT_EQ(Record.Name, Folder.File("profile.ini"));
  EXPECT_EQ(Queue.StatusOf(Folder.File("profile.ini")), TRequestStatus::Pending);
  EXPECT_EQ(Queue.StatusOf(Request(2)), TRequestStatus::Pending);
}

// A name in upper case must find and remove the record that was queued with the name as
// Request(10) built it.
TEST_F(CgiQueue, NamesAreComparedWithoutRegardToCase) {
  MakeQueue();
  ASSERT_TRUE(Queue.Append(Request(10)));
  EXPECT_EQ(Queue.StatusOf(UpperCase(Request(10))), TRequestStatus::Pending);
  ASSERT_TRUE(Queue.Remove(UpperCase(Request(10))));
  EXPECT_TRUE(RecordsIn(Queue.Path()).empty());
}

// MakeQueue is not called here, so no queue file exists.
TEST_F(CgiQueue, AClientLearnsWhenTheServerIsGone) {
  EXPECT_EQ(Queue.StatusOf(Request(1)), TRequestStatus::ServerGone);
  EXPECT_FALSE(Queue.Append(Request(1)));  // no server: nothing is queued
}

// Request(1) has a request file but was left as Serving by a dead server, and Request(2) has no
// request file. After SetUp, only Request(1) is left, and its status is back to Pending.
TEST_F(CgiQueue, SetUpKeepsTheRecordsOfClientsThatQueuedBeforeIt) {
  MakeQueue();
  Folder.Write("shop_C_0001_REQ", "waiting client");
  ASSERT_TRUE(Queue.Append(Request(1)));
  ASSERT_TRUE(Queue.Append(Request(2)));  // its client gave up: no request file
  std::vector<TQueueRecord> Records = RecordsIn(Queue.Path());
  Records[0].Status = TQueueStatus::Serving;  // an earlier server took it and died
  Folder.Write("shop_S", EncodeQueueRecord(Records[0]) + EncodeQueueRecord(Records[1]));

  std::string Error;
  ASSERT_TRUE(Queue.SetUp(Error)) << Error;
  const auto Kept = RecordsIn(Queue.Path());
  ASSERT_EQ(Kept.size(), 1u);
  EXPECT_EQ(Kept[0].Name, Request(1));
  EXPECT_EQ(Kept[0].Status, TQueueStatus::Pending);
}

// The inner block limits LiveServer's life. Its destructor lets the title go, and after that the
// server counts as dead and its leftovers can be removed.
TEST_F(CgiQueue, OnlyADeadServersQueueIsRemoved) {
  MakeQueue();
  {
    Platform::TWakeUpPoint LiveServer;
    ASSERT_TRUE(LiveServer.Hold(Names.ServerTitle()));
    EXPECT_TRUE(Platform::FindWindow(Names.ServerTitle()));
    EXPECT_FALSE(Queue.RemoveIfDead(Names.ServerTitle()));
    EXPECT_TRUE(Queue.Exists());
    EXPECT_TRUE(CgiServerRunning(Names));
  }
  EXPECT_FALSE(Platform::FindWindow(Names.ServerTitle()));  // gone with its holder
  EXPECT_FALSE(CgiServerRunning(Names));
  RemoveServerLeftovers(Names);
  EXPECT_FALSE(Queue.Exists());
}

// Binding the same title twice fails, so Second cannot hold it. One wake-up makes First readable
// within the 5000 ms poll, and after draining, a zero-timeout poll finds nothing to read.
TEST(CgiTitles, AreExclusiveAndCarryWakeUps) {
  TempFolder Folder;
  const std::string Title = Folder.File("probe_S");
  Platform::TWakeUpPoint First, Second;
  ASSERT_TRUE(First.Hold(Title));
  EXPECT_FALSE(Second.Hold(Title));
  Platform::WakeUp(Title);
  pollfd Ready{First.Descriptor(), POLLIN, 0};
  ASSERT_EQ(::poll(&Ready, 1, 5000), 1);
  Platform::DrainWakeUps(First.Descriptor());
  EXPECT_EQ(::poll(&Ready, 1, 0), 0);
}

// Lines end at CRLF, and an empty line ends the head. Control bytes are dropped, a lone LF among
// them, which is why "A=1\nB=2" becomes one line. Without the empty line the head is incomplete,
// so only complete cases check Lines and BodyOffset.
TEST(CgiRequestHead, ReadsTheEnvironmentUpToTheBlankLine) {
  struct Case {
    std::string Head;
    bool Complete;
    std::vector<std::string> Lines;
    std::string Body;
  } Cases[] = {
      {"A=1\r\nB=two\r\nMARLIN_CGI_DEBUG=true\r\n\r\nbody\r\n\r\n",
       true,
       {"A=1", "B=two", "MARLIN_CGI_DEBUG=true"},
       "body\r\n\r\n"},
      {"A=\x01x\x7Fy\r\n\r\n\r\n", true, {"A=xy"}, "\r\n"},  // control bytes are dropped
      {"A=1\nB=2\r\n\r\n", true, {"A=1B=2"}, ""},            // one break alone ends no line
      {"A=1\r\nB=2\r\n", false, {}, ""},
      {"", false, {}, ""},
  };
  for (const Case& C : Cases) {
    TStringList Lines;
    size_t BodyOffset = 0;
    ASSERT_EQ(ParseRequestHead(C.Head, Lines, BodyOffset), C.Complete) << C.Head;
    if (!C.Complete) continue;
    std::vector<std::string> Got;
    for (int I = 0; I < Lines.Count(); ++I) Got.push_back(Lines.Strings(I));
    EXPECT_EQ(Got, C.Lines) << C.Head;
    EXPECT_EQ(C.Head.substr(BodyOffset), C.Body) << C.Head;
  }
}

// Content-Length is the number of bytes after the empty line; "<P>hi" gives 5. An existing length
// header is recognised in any case, and text with no empty line is copied unchanged.
TEST(CgiAnswerCopy, AddsOneContentLengthOnlyWhenTheResponseHasNone) {
  struct Case {
    std::string Response, Answer;
  } Cases[] = {
      {"HTTP/1.0 200 OK\r\ncontent-type:text/html\r\n\r\n<P>hi",
       "HTTP/1.0 200 OK\r\ncontent-type:text/html\r\nContent-Length: 5\r\n\r\n<P>hi"},
      // Buffered output carries its own length already.
      {"content-type:text/html\r\ncontent-length:4\r\n\r\nbody",
       "content-type:text/html\r\ncontent-length:4\r\n\r\nbody"},
      {"no header at all", "no header at all"},
      {"x:1\r\n\r\n", "x:1\r\nContent-Length: 0\r\n\r\n"},
  };
  TempFolder Folder;
  for (const Case& C : Cases) {
    std::string Answer;
    EXPECT_TRUE(ReadAnswer(Folder.Write("shop_C_0001_OUT", C.Response), Answer));
    EXPECT_EQ(Answer, C.Answer);
  }
  std::string Answer;
  // An answer file that does not exist is reported as false.
  EXPECT_FALSE(ReadAnswer(Folder.File("missing_OUT"), Answer));
}
