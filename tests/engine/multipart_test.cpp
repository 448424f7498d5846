// The multipart/form-data reader, driven through an engine that serves a request body from
// memory: form data it produces, files it writes, and what bad bodies give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "engine/FormFields.hpp"
#include "engine/HttpEng.hpp"
#include "engine/MultipartReader.hpp"
#include "engine/RequestContext.hpp"
#include "engine/UploadFiles.hpp"
#include "framework/SysUtils.hpp"
#include "platform/Files.hpp"
#include "support/ChildProcess.hpp"
#include "support/MemoryEngine.hpp"

using namespace Orvanta;

namespace {

// Serves Body through ReadBinary in pieces of at most Chunk bytes; fails (-1) once FailAt
// bytes have been delivered.
class TBodyEngine : public OrvantaTest::TMemoryEngine {
 public:
  using TMemoryEngine::TMemoryEngine;
  std::string Body;
  size_t Chunk = 1 << 20;
  size_t FailAt = std::string::npos;
  size_t Delivered = 0;
  int ReadBinary(void* Buffer, int Len) override {
    if (Delivered >= FailAt) return -1;
    size_t N = std::min({static_cast<size_t>(Len), Chunk, Body.size() - Delivered});
    std::memcpy(Buffer, Body.data() + Delivered, N);
    Delivered += N;
    return static_cast<int>(N);
  }
};

const std::string Boundary = "----OrvantaBoundary7MA4YWxk";

std::string Field(const std::string& Name, const std::string& Value) {
  return "--" + Boundary + "\r\nContent-Disposition: form-data; name=\"" + Name + "\"\r\n\r\n" +
         Value + "\r\n";
}
std::string FilePart(const std::string& Name, const std::string& ClientName,
                     const std::string& Type, const std::string& Content) {
  std::string Part = "--" + Boundary + "\r\nContent-Disposition: form-data; name=\"" + Name +
                     "\"; filename=\"" + ClientName + "\"\r\n";
  if (!Type.empty()) Part += "Content-Type: " + Type + "\r\n";
  return Part + "\r\n" + Content + "\r\n";
}
std::string Closing() {
  return "--" + Boundary + "--\r\n";
}

// Bytes full of near-delimiters: CR, LF, "--" and pieces of the boundary, but never a line
// break followed by the whole boundary line.
std::string TrickyBytes(size_t Size, unsigned Seed) {
  std::mt19937 Random(Seed);
  const std::string Near = "\r\n--" + Boundary.substr(0, Boundary.size() - 1);
  std::string Out;
  while (Out.size() < Size) {
    switch (Random() % 4) {
      case 0:
        Out += Near.substr(0, 1 + Random() % Near.size());
        break;
      case 1:
        Out += "\r\n--";
        break;
      default:
        Out += static_cast<char>(Random());
    }
  }
  Out.resize(Size);
  const std::string Whole = "\n--" + Boundary;
  for (size_t At = Out.find(Whole); At != std::string::npos; At = Out.find(Whole, At))
    Out[At + Whole.size() - 1] = '_';
  return Out;
}

class Multipart : public ::testing::Test {
 protected:
  void SetUp() override { Engine.TempDir = Uploads.Path(); }
  void TearDown() override {
    Engine.ExitRequest();
    EXPECT_TRUE(FilesLeft().empty()) << "a temporary file outlived the request";
  }
  // Runs the reader over Body, announced with its own length unless Length is given.
  std::string Read(const std::string& Body, long Length = -1) {
    Engine.Body = Body;
    Engine.Delivered = 0;
    Engine.Variables["CONTENT LENGTH"] = std::to_string(Length < 0 ? Body.size() : Length);
    std::string Form;
    Engine.ReadMultiPartFormData(Form);
    return Form;
  }
  // The folder's files but the marker that dates the last sweep.
  std::vector<std::string> FilesLeft(const std::string& Pattern = "*") const {
    std::vector<std::string> Names;
    for (const auto& Entry : Platform::ListDirectory(Uploads.Path(), Pattern, false))
      if (Entry.Name != "Uploads.Sweep") Names.push_back(Entry.Name);
    return Names;
  }
  // The value of Name in Form (URL-decoded).
  static std::string Var(const std::string& Form, const std::string& Name) {
    return URLParseString(Name, Form, "<absent>");
  }

  OrvantaTest::TempFolder Uploads;
  TBodyEngine Engine{nullptr};
};

}  // namespace

TEST_F(Multipart, TextAndFileFieldsGiveThePairsInOrder) {
  const std::string Gif = std::string("GIF89a\0\r\n--\x01\xff", 13);
  const std::string Form =
      Read(Field("t", "hello") + FilePart("f", "a.gif", "image/gif", Gif) + Closing());
  const std::string Temporary = Var(Form, "f_FILENAME");
  EXPECT_EQ(Form,
            "t=hello&f_CONTENT_TYPE=+image/gif&f=a.gif&f_FILENAME=" + URLEncode(Temporary) + "&");
  EXPECT_EQ(Var(Form, "t"), "hello");
  EXPECT_EQ(Var(Form, "f"), "a.gif");
  EXPECT_EQ(Var(Form, "f_CONTENT_TYPE"), "image/gif");
  EXPECT_EQ(ExtractFilePath(Temporary), Uploads.Path() + "/");
  EXPECT_TRUE(std::regex_match(ExtractFileName(Temporary), std::regex("[0-9]{1,7}a\\.tmp")))
      << Temporary;
  EXPECT_EQ(OrvantaTest::ReadFileText(Temporary), Gif);
}

TEST_F(Multipart, PartsWithoutTypeOrFileNameAndLfOnlyLines) {
  // A file part without Content-Type gets no _CONTENT_TYPE pair; an empty file input is a
  // plain field; a plain field with a Content-Type still reports it.
  std::string Body = FilePart("f", "notes.txt", "", "abc") + FilePart("g", "", "", "") + "--" +
                     Boundary +
                     "\r\nContent-Disposition: form-data; name=\"h\"\r\n"
                     "Content-Type: text/plain; charset=utf-8\r\n\r\nx y\r\n" +
                     Closing();
  std::string Form = Read(Body);
  const std::string Temporary = Var(Form, "f_FILENAME");
  EXPECT_EQ(Form, "f=notes.txt&f_FILENAME=" + URLEncode(Temporary) +
                      "&g=&h_CONTENT_TYPE=+text/plain&h=x+y&");
  EXPECT_EQ(OrvantaTest::ReadFileText(Temporary), "abc");

  // Bare LF line breaks throughout.
  Form = Read(
      "--B\nContent-Disposition: form-data; name=\"a\"\n\n1\n2\n--B\n"
      "Content-Disposition: form-data; name=\"b\"\n\n3\n--B--\n");
  EXPECT_EQ(Form, "a=1%0A2&b=3&");
}

// Files and fields of many sizes, read in pieces of several sizes, cross the points where
// the buffer is written out: every byte arrives, none of the delimiter's line break does.
TEST_F(Multipart, ContentOfAnySizeArrivesWholeWhateverThePieceSize) {
  const std::vector<size_t> Sizes = {0,     1,     2,     99,    100,   101,    32500,
                                     32667, 32668, 32669, 32768, 65536, 100000, 300001};
  const std::vector<size_t> Chunks = {1 << 20, 4096, 7};
  unsigned Seed = 1;
  for (size_t Chunk : Chunks) {
    Engine.Chunk = Chunk;
    for (size_t Size : Sizes) {
      if (Chunk == 7 && Size > 70000) continue;
      const std::string Content = TrickyBytes(Size, Seed++);
      const std::string Text = std::string(Size, 'v');
      const std::string Form = Read(Field("before", "1") + FilePart("f", "x.bin", "a/b", Content) +
                                    Field("long", Text) + Closing());
      SCOPED_TRACE("size " + std::to_string(Size) + ", pieces of " + std::to_string(Chunk));
      EXPECT_EQ(Var(Form, "before"), "1");
      EXPECT_EQ(OrvantaTest::ReadFileText(Var(Form, "f_FILENAME")), Content);
      EXPECT_EQ(Var(Form, "long").size(), Size);  // a field longer than the buffer stays whole
    }
  }
}

// Every length of file content around the point where the buffer is first written out,
// ending in bytes that start a delimiter: nothing is lost or added at the seam.
TEST_F(Multipart, DelimiterStraddlingTheFlushPointIsFound) {
  for (size_t Size = 32500; Size < 32800; Size += 3) {
    std::string Content = std::string(Size, 'c');
    Content.replace(Size - 4, 4, "\r\n--");
    const std::string Form = Read(FilePart("f", "s", "t", Content) + Closing());
    ASSERT_EQ(OrvantaTest::ReadFileText(Var(Form, "f_FILENAME")), Content) << Size;
  }
}

TEST_F(Multipart, ClientFileNameNeverNamesAnotherFolder) {
  struct Case {
    std::string Client, NamePart;
  };
  const std::vector<Case> Cases = {
      {"C:\\Users\\ann\\photo.jpeg", "photo"},
      {"../../etc/passwd", "passwd"},
      {"dir/sub\\..", ""},
      {"/abs/olute.txt.gz", "olute"},
      {std::string("ctl\x01\x7f"
                   "name.txt"),
       "ctl__name"},
      {std::string(1000, 'n') + ".txt", std::string(120, 'n')},
  };
  for (const Case& C : Cases) {
    const std::string Form = Read(FilePart("f", C.Client, "x/y", "data") + Closing());
    const std::string Temporary = Var(Form, "f_FILENAME");
    SCOPED_TRACE(C.Client);
    EXPECT_EQ(Var(Form, "f"), C.Client);
    EXPECT_EQ(ExtractFilePath(Temporary), Uploads.Path() + "/");
    const std::string Name = ExtractFileName(Temporary);
    ASSERT_GT(Name.size(), C.NamePart.size() + 4);
    EXPECT_EQ(Name.substr(Name.size() - C.NamePart.size() - 4), C.NamePart + ".tmp");
    EXPECT_TRUE(std::all_of(Name.begin(), Name.end() - C.NamePart.size() - 4, ::isdigit));
    EXPECT_EQ(OrvantaTest::ReadFileText(Temporary), "data");
  }
}

TEST_F(Multipart, TwoFilesOfOneNameGetTheirOwnTemporaryFiles) {
  const std::string Form = Read(FilePart("f", "same.txt", "t/p", "one") +
                                FilePart("f", "same.txt", "t/p", "two") + Closing());
  const std::string Both = Var(Form, "f_FILENAME");
  const size_t Break = Both.find("\r\n");
  ASSERT_NE(Break, std::string::npos) << Both;
  EXPECT_EQ(OrvantaTest::ReadFileText(Both.substr(0, Break)), "one");
  EXPECT_EQ(OrvantaTest::ReadFileText(Both.substr(Break + 2)), "two");
  EXPECT_EQ(FilesLeft("*.tmp").size(), 2u);
}

TEST_F(Multipart, FolderIsMadeWhenMissing) {
  Engine.TempDir = Uploads.File("new");
  const std::string Form = Read(FilePart("f", "a.b", "t/p", "x") + Closing());
  EXPECT_EQ(ExtractFilePath(Var(Form, "f_FILENAME")), Uploads.File("new") + "/");
  Engine.ExitRequest();
  for (const auto& Entry : std::filesystem::directory_iterator(Uploads.File("new")))
    EXPECT_EQ(Entry.path().filename(), "Uploads.Sweep");
  EXPECT_EQ(std::filesystem::status(Uploads.File("new")).permissions(),
            std::filesystem::perms::owner_all);
  std::filesystem::remove_all(Uploads.File("new"));
}

// Bodies that are cut, malformed or oversized: each gives the form data shown, and no
// temporary file survives the request.
TEST_F(Multipart, BadBodiesGiveADefinedResult) {
  const std::string A = Field("a", "1");
  const std::string File = FilePart("f", "x.txt", "t/p", std::string(50000, 'z'));
  const std::string LongBoundary = std::string(100, 'L');
  struct Case {
    const char* What;
    std::string Body;
    long Length;  // announced; -1 for the body's own
    std::string Form;
  };
  const std::vector<Case> Cases = {
      {"empty body", "", -1, ""},
      {"no boundary line", "name=value&x=1", -1, ""},
      {"boundary line of two dashes", "--\r\n\r\nv\r\n--\r\n", -1, ""},
      {"boundary of 100 bytes",
       "--" + LongBoundary + "\r\nContent-Disposition: name=\"a\"\r\n\r\n1\r\n--" + LongBoundary +
           "--",
       -1, "a=1&"},
      {"boundary of 101 bytes",
       "--" + LongBoundary + "L\r\nContent-Disposition: name=\"a\"\r\n\r\n1\r\n--" + LongBoundary +
           "L--",
       -1, ""},
      {"first line of 300 bytes", std::string(300, '-') + "\r\n", -1, ""},
      {"no closing delimiter", A + Field("b", "2"), -1, "a=1&"},
      {"ends inside the delimiter", A + Field("b", "2") + "--" + Boundary.substr(0, 9), -1, "a=1&"},
      {"ends inside the headers", A + "--" + Boundary + "\r\nContent-Disp", -1, "a=1&"},
      {"headers never end",
       A + "--" + Boundary + "\r\nContent-Disposition: name=\"b\"\r\n" + Closing(), -1, "a=1&"},
      {"part without headers", "--" + Boundary + "\r\n\r\nbare\r\n" + A + Closing(), -1,
       "=bare&a=1&"},
      {"length larger than the body", A + Closing(), 5000, ""},
      {"length smaller than the body", A + Field("b", "2") + Closing(), long(A.size() + 50),
       "a=1&"},
      {"zero length", A + Closing(), 0, ""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    EXPECT_EQ(Read(C.Body, C.Length), C.Form);
    Engine.ExitRequest();
    EXPECT_TRUE(FilesLeft().empty());
  }
  // A file part that the body ends in is incomplete: no pairs, and its file is gone at once.
  EXPECT_EQ(Read(A + File), "a=1&");
  EXPECT_TRUE(FilesLeft("*.tmp").empty());
}

TEST_F(Multipart, HeaderLinesLongerThan2048BytesAreCut) {
  // A field name that never closes its quote is cut with the line; a name beyond the first
  // 2048 bytes is not seen; the lines after them still count.
  const std::string Padding(100000, 'p');
  const std::string Body = "--" + Boundary + "\r\nContent-Disposition: name=\"" + Padding +
                           "\r\n\r\nv1\r\n--" + Boundary + "\r\nX-Pad: " + Padding +
                           " name=\"hidden\"\r\nContent-Disposition: name=\"b\"\r\n\r\nv2\r\n" +
                           Closing();
  const std::string Form = Read(Body);
  const std::string Cut = std::string(2048 - std::strlen("Content-Disposition: name=\""), 'p');
  EXPECT_EQ(Form, Cut + "=v1&b=v2&");
}

TEST_F(Multipart, FailedReadEmptiesTheFormDataAndTheFilesStillGo) {
  const std::string Body =
      Field("a", "1") + FilePart("f", "x.txt", "t/p", std::string(200000, 'q')) + Closing();
  for (size_t FailAt : {size_t{0}, size_t{10}, size_t{40000}, size_t{150000}}) {
    Engine.FailAt = FailAt;
    Engine.Chunk = 4096;
    EXPECT_EQ(Read(Body), "") << FailAt;
    EXPECT_TRUE(FilesLeft("*.tmp").empty()) << FailAt;  // the part was cut: not delivered
    Engine.ExitRequest();
    EXPECT_TRUE(FilesLeft().empty()) << FailAt;
  }
}

// Part names are the visitor's text: coded into the form data, they cannot add pairs, and no
// name or field can make "<field>_FILENAME" answer a file the reader did not create.
TEST_F(Multipart, NoPartCanNameAFileTheReaderDidNotCreate) {
  const std::string Form =
      Read(Field("a&file_FILENAME=/etc/hostname&b", "1") + Field("file_FILENAME", "/etc/passwd") +
           FilePart("file", "x.txt", "", "content") + Closing());
  EXPECT_EQ(Var(Form, "a&file_FILENAME=/etc/hostname&b"), "1");
  const TFormFields Fields(Form, &CurrentRequest().Uploads->Names());
  const std::string Temporary = Fields.Value("file_FILENAME", "<absent>");
  EXPECT_EQ(ExtractFilePath(Temporary), Uploads.Path() + "/");
  EXPECT_EQ(OrvantaTest::ReadFileText(Temporary), "content");
  EXPECT_EQ(Fields.Names()->IndexOf("file_FILENAME"), Fields.Names()->Count() - 1);
}

TEST_F(Multipart, MorePartsThanTheLimitFailTheRequestAndKeepNoFile) {
  Engine.MaxUploadParts = 3;
  std::string Three;
  for (const char* Name : {"a", "b", "c"}) Three += FilePart(Name, "x.txt", "", "data");
  EXPECT_NE(Read(Three + Closing()), "");
  Engine.ExitRequest();
  EXPECT_THROW(Read(Three + Field("d", "1") + Closing()), Exception);
  Engine.ExitRequest();
  EXPECT_TRUE(FilesLeft().empty());
}

// A request that dies keeps its files until a later request sweeps the folder; files of a
// request that still runs are left alone.
TEST_F(Multipart, FilesOfDeadRequestsAreSweptAndLiveOnesKept) {
  const std::string Body = FilePart("f", "x.txt", "", std::string(5000, 'd')) + Closing();
  const pid_t Child = fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {  // reads the upload, then dies without ending the request
    Read(Body);
    _exit(0);
  }
  int Status = 0;
  ASSERT_EQ(waitpid(Child, &Status, 0), Child);
  ASSERT_EQ(FilesLeft("*.tmp").size(), 1u);
  ASSERT_EQ(FilesLeft("*.Uploads").size(), 1u);

  Engine.UploadSweepInterval = 3600;  // the dead request's sweep was the last: none is due
  const std::string Live = Var(Read(Body), "f_FILENAME");
  EXPECT_EQ(FilesLeft("*.tmp").size(), 2u);

  SweepAbandonedUploads(Uploads.Path(), 0);
  EXPECT_EQ(FilesLeft("*.tmp"), std::vector<std::string>{ExtractFileName(Live)});
  EXPECT_EQ(FilesLeft("*.Uploads").size(), 1u);
}

// The reader works from a read function and the request's uploads alone, as every front end
// uses it; dropping the uploads removes their files and their claim.
TEST_F(Multipart, ReaderNeedsOnlyAReadFunctionAndAFolder) {
  const std::string Body = Field("a", "1") + FilePart("f", "x.txt", "", "content") + Closing();
  size_t Delivered = 0;
  auto Read = [&](void* Buffer, int Length) {
    const size_t N = std::min<size_t>(Length, Body.size() - Delivered);
    std::memcpy(Buffer, Body.data() + Delivered, N);
    Delivered += N;
    return static_cast<int>(N);
  };
  {
    TRequestUploads Files(Uploads.Path());
    TMultipartReader Reader(Read, static_cast<int64_t>(Body.size()), Files, 10);
    const std::string Form = Reader.Read();
    ASSERT_EQ(Files.Names().Count(), 1);
    EXPECT_EQ(Form, "a=1&f=x.txt&f_FILENAME=" + URLEncode(Files.Names()[0]) + "&");
    EXPECT_EQ(OrvantaTest::ReadFileText(Files.Names()[0]), "content");
  }
  EXPECT_TRUE(FilesLeft().empty());
}

// A small buffer only makes more reads: with the smallest one the reader carries lines,
// near-delimiters and the delimiter itself across many refills and gives the same result.
TEST_F(Multipart, TheSmallestBufferReadsWhatTheDefaultOneReads) {
  const std::string Content = TrickyBytes(5000, 11);
  const std::string Body = Field("a", std::string(700, 'x')) +
                           FilePart("f", std::string(300, 'n') + ".bin", "a/b", Content) +
                           Closing();
  for (const size_t BufferSize : {TMultipartReader::SmallestBuffer, size_t{777}}) {
    size_t Delivered = 0;
    auto Read = [&](void* Buffer, int Length) {
      const size_t N = std::min<size_t>({static_cast<size_t>(Length), 7, Body.size() - Delivered});
      std::memcpy(Buffer, Body.data() + Delivered, N);
      Delivered += N;
      return static_cast<int>(N);
    };
    TRequestUploads Files(Uploads.Path());
    TMultipartReader Reader(Read, static_cast<int64_t>(Body.size()), Files, 10, BufferSize);
    const std::string Form = Reader.Read();
    SCOPED_TRACE(BufferSize);
    ASSERT_EQ(Files.Names().Count(), 1);
    EXPECT_EQ(Var(Form, "a"), std::string(700, 'x'));
    EXPECT_EQ(Var(Form, "f"), std::string(300, 'n') + ".bin");
    EXPECT_EQ(OrvantaTest::ReadFileText(Files.Names()[0]), Content);
  }
  EXPECT_TRUE(FilesLeft().empty());
}

// A body announced longer than what arrives fails whole, also when its closing delimiter came
// in an earlier read than the missing bytes: the result must not depend on the read sizes.
TEST_F(Multipart, ABodyShorterThanAnnouncedFailsWhateverThePieceSize) {
  const std::string Body = Field("a", std::string(600, 'x')) + Closing() + std::string(2000, 'e');
  for (const size_t Chunk : {size_t{1} << 20, size_t{5}}) {
    size_t Delivered = 0;
    auto Read = [&](void* Buffer, int Length) {
      const size_t N =
          std::min<size_t>({static_cast<size_t>(Length), Chunk, Body.size() - Delivered});
      std::memcpy(Buffer, Body.data() + Delivered, N);
      Delivered += N;
      return static_cast<int>(N);
    };
    TRequestUploads Files(Uploads.Path());
    TMultipartReader Reader(Read, static_cast<int64_t>(Body.size()) + 2, Files, 10,
                            TMultipartReader::SmallestBuffer);
    SCOPED_TRACE(Chunk);
    EXPECT_EQ(Reader.Read(), "");
    EXPECT_TRUE(Reader.Failed());
  }
}
