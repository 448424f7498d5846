// The Win-CGI engine serving requests from crafted profile files, in this process: where each
// value comes from, what goes into the output file, and what a request leaves open.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "frontends/CgiWEng.hpp"
#include "support/ChildProcess.hpp"

using namespace Orvanta;
using OrvantaTest::ReadFileText;
using OrvantaTest::TempFolder;

namespace {
// Each test gets a fresh folder and engine. Errors gathers the messages OnRequestError receives
// while Serve is in use.
class WinCgiEngine : public ::testing::Test {
 protected:
  TempFolder Folder;
  TCGIWinEngine Engine{nullptr};

  // A profile file: the given sections, plus "Output File" in a "System" section put first
  // unless the text names one (a second "System" header would not switch back to it).
  std::string Profile(std::string Text) {
    // Without "Output File" a System section naming out.txt is put before the given text, so the
    // output always lands where Serve reads it.
    if (Text.find("Output File=") == std::string::npos)
      Text = "[System]\r\nOutput File=" + Folder.File("out.txt") + "\r\n" + Text;
    return Folder.Write("req.ini", Text);
  }
  // Serves one request with Handler as OnExecRequest; gives the output file.
  std::string Serve(const std::string& ProfileText, std::function<void(THttpEngine&)> Handler) {
    // Handler is captured by reference and is valid only during this call. The engine keeps the
    // lambda after Serve returns, so a test that calls ProcessClientRequest directly sets
    // OnExecRequest itself first.
    Engine.OnExecRequest = [&Handler](TObject* Sender) {
      Handler(*static_cast<THttpEngine*>(Sender));
    };
    // Each message ends with ";", so several errors of one request stay apart.
    Engine.OnRequestError = [this](TObject*, Exception& Error) { Errors += Error.Message + ";"; };
    Engine.ProcessClientRequest(Profile(ProfileText));
    return ReadFileText(Folder.File("out.txt"));
  }
  std::string Errors;
};

// The open directory iterator is itself one of the descriptors listed. Two counts taken the same
// way cancel it, so only their difference is meaningful.
int OpenDescriptors() {
  int Count = 0;
  for ([[maybe_unused]] auto& Entry : std::filesystem::directory_iterator("/proc/self/fd")) ++Count;
  return Count;
}
}  // namespace

// A name is found in any case and with blanks or underscores alike ("request_method" and "Request
// Method" both give GET). SCRIPT_NAME is read from "Executable Path", and a key in two sections
// takes the CGI one ("shared" gives "from cgi", not "from system"). Keys of Extra Headers and
// Accept are reached by name too, and an unknown name gives "".
TEST_F(WinCgiEngine, ServerVariablesComeFromTheFourSectionsInOrder) {
  std::map<std::string, std::string> Seen;
  int Length = -1;
  Serve(
      "[CGI]\r\nRequest Method=GET\r\nExecutable Path=/cgi-bin/app\r\nShared=from cgi\r\n"
      "Remote Address=10.0.0.1\r\nContent Length=12\r\n"
      "[System]\r\nContent File=/c.dat\r\nShared=from system\r\nOutput File=" +
          Folder.File("out.txt") +
          "\r\n"
          "[Extra Headers]\r\nUser Agent=curl/8\r\nCookie=a=1; b=2\r\nOnly Header=h\r\n"
          "[Accept]\r\ntext/html=Yes\r\n",
      [&](THttpEngine& E) {
        for (const char* Name :
             {"request_method", "Request Method", "SCRIPT_NAME", "script name", "content file",
              "shared", "USER_AGENT", "only_header", "text/html", "missing"})
          Seen[Name] = E.ServerVar(Name);
        Seen["GetScriptName"] = E.GetScriptName();
        Seen["GetRemoteAddr"] = E.GetRemoteAddr();
        Seen["GetUserAgent"] = E.GetUserAgent();
        Seen["GetHttpCookie"] = E.GetHttpCookie();
        Length = E.GetContentLength();
      });
  const std::map<std::string, std::string> Expected = {{"request_method", "GET"},
                                                       {"Request Method", "GET"},
                                                       {"SCRIPT_NAME", "/cgi-bin/app"},
                                                       {"script name", "/cgi-bin/app"},
                                                       {"content file", "/c.dat"},
                                                       {"shared", "from cgi"},
                                                       {"USER_AGENT", "curl/8"},
                                                       {"only_header", "h"},
                                                       {"text/html", "Yes"},
                                                       {"missing", ""},
                                                       {"GetScriptName", "/cgi-bin/app"},
                                                       {"GetRemoteAddr", "10.0.0.1"},
                                                       {"GetUserAgent", "curl/8"},
                                                       {"GetHttpCookie", "a=1; b=2"}};
  EXPECT_EQ(Seen, Expected);
  EXPECT_EQ(Length, 12);
  EXPECT_EQ(Errors, "");
}

TEST_F(WinCgiEngine, ContentLengthIsZeroWhenAbsentOrNotANumber) {
  // Absent, not a number and negative all give 0.
  for (const char* Line : {"", "Content Length=twelve\r\n", "Content Length=-5\r\n"}) {
    int Length = -1;
    Serve(std::string("[CGI]\r\n") + Line, [&](THttpEngine& E) { Length = E.GetContentLength(); });
    EXPECT_EQ(Length, 0) << Line;
  }
}

TEST_F(WinCgiEngine, OutputFileHoldsHeaderWithoutStatusLineAndBody) {
  // 500 bytes already in out.txt; the expected output is shorter, so it shows that the file is
  // replaced, not written over in place.
  Folder.Write("out.txt", std::string(500, 'x'));  // what was there before is replaced
  // Without a header of its own the application gets "content-type:text/html" and no status line.
  // PutLine adds CR LF, and PutBinary writes its bytes raw, the NUL included.
  const std::string Out = Serve("[CGI]\r\nServer Software=lighttpd\r\n", [](THttpEngine& E) {
    E.PutLine("<P>hi</P>");
    E.PutBinary("\0b", 2);
  });
  EXPECT_EQ(Out, "content-type:text/html\r\n\r\n<P>hi</P>\r\n" + std::string("\0b", 2));
}

TEST_F(WinCgiEngine, BufferedOutputCarriesItsLength) {
  // With BufferedOutput the body is held until the end so that its length can be sent:
  // "<P>12345</P>" is 12 bytes.
  Engine.BufferedOutput = true;
  const std::string Out = Serve("", [](THttpEngine& E) { E.Put("<P>12345</P>"); });
  EXPECT_EQ(Out, "content-type:text/html\r\ncontent-length:12\r\n\r\n<P>12345</P>");
}

TEST_F(WinCgiEngine, HeaderOfTheApplicationAndTheRedirect) {
  // A header the application writes takes the place of the default content type; none is added.
  EXPECT_EQ(Serve("",
                  [](THttpEngine& E) {
                    E.PutHttpHeader("Location", "/elsewhere");
                    E.TerminateHttpHeader();
                  }),
            "Location:/elsewhere\r\n\r\n");
  // A value that would start a header line of its own is refused whole.
  EXPECT_EQ(Serve("", [](THttpEngine& E) { E.PutHttpHeader("X-A", "1\r\nX-B: 2"); }), "");
  EXPECT_NE(Errors.find("line break"), std::string::npos);
}

TEST_F(WinCgiEngine, WithoutOutputFileNoEventFires) {
  int Fired = 0;
  Engine.OnFirstExecRequest = [&](TObject*) { ++Fired; };
  Engine.OnLastExecRequest = [&](TObject*) { ++Fired; };
  // An empty "Output File" stops the request before any event, and no output file is made.
  Serve("[System]\r\nOutput File=\r\n", [&](THttpEngine&) { ++Fired; });
  EXPECT_EQ(Fired, 0);
  EXPECT_FALSE(std::filesystem::exists(Folder.File("out.txt")));
}

TEST_F(WinCgiEngine, FirstExecRequestFiresOnceLastEveryTime) {
  int First = 0, Last = 0;
  // OnFirstExecRequest fires on the first request of an engine only, OnLastExecRequest on every
  // request.
  Engine.OnFirstExecRequest = [&](TObject*) { ++First; };
  Engine.OnLastExecRequest = [&](TObject*) { ++Last; };
  Serve("", [](THttpEngine&) {});
  Serve("", [](THttpEngine&) {});
  EXPECT_EQ(First, 1);
  EXPECT_EQ(Last, 2);
}

TEST_F(WinCgiEngine, PostValuesFromLiteralFileAndExternalSections) {
  // "Note" reads exactly the length its reference gives, so the tail written after it is not part
  // of the value. "Zero" stops at its NUL and gives "ab" although it gives a length of 5. "Short"
  // claims 10 bytes but its file holds 3 and gives "abc". A length that is not a number, a missing
  // file or a missing length makes the value absent.
  const std::string Long = std::string(3000, 'L') + "\r\nline two";
  const std::string Note = Folder.Write("note.val", Long + "tail not counted");
  const std::string Zero = Folder.Write("zero.val", std::string("ab\0cd", 5));
  const std::string Short = Folder.Write("short.val", "abc");
  std::map<std::string, std::string> Seen;
  std::string NameList;
  // Repeats continue only without a gap: Colour_4 is lost because no Colour_3 exists. "Shared"
  // takes the Form Literal value over the Form File one. A POST never reads its Query String.
  Serve(
      "[CGI]\r\nRequest Method=POST\r\nQuery String=q=from+query\r\n"
      "[Form Literal]\r\nColour=red\r\ncolour_1=green\r\nColour_2=blue\r\nColour_4=lost\r\n"
      "Shared=literal\r\n"
      "[Form File]\r\nPicture=/up/pic.gif\r\nShared=file\r\n"
      "[Form External]\r\nNote=" +
          Note + " " + std::to_string(Long.size()) + "\r\n" + "Zero=" + Zero +
          " 5\r\nShort=" + Short + " 10\r\nBadLength=" + Note + " ten\r\n" +
          "Missing=" + Folder.File("none.val") + " 3\r\nNoLength=" + Note + "\r\n",
      [&](THttpEngine& E) {
        for (const char* Name : {"colour", "picture", "shared", "note", "zero", "short",
                                 "badlength", "missing", "nolength", "q"})
          Seen[Name] = E.FormVar(Name, "<absent>");
        auto Names = E.FormVarNames();
        for (int I = 0; I < Names->Count(); ++I) NameList += Names->Strings(I) + ",";
      });
  const std::map<std::string, std::string> Expected = {{"colour", "red\r\ngreen\r\nblue"},
                                                       {"picture", "/up/pic.gif"},
                                                       {"shared", "literal"},
                                                       {"note", Long},
                                                       {"zero", "ab"},
                                                       {"short", "abc"},
                                                       {"badlength", "<absent>"},
                                                       {"missing", "<absent>"},
                                                       {"nolength", "<absent>"},
                                                       {"q", "<absent>"}};
  EXPECT_EQ(Seen, Expected);
  // Names come in upper case, section by section (Literal, File, External); External's are listed
  // alphabetically rather than as written. Repeats are not listed, while a name in two sections is
  // listed twice.
  EXPECT_EQ(NameList, "COLOUR,SHARED,PICTURE,SHARED,BADLENGTH,MISSING,NOLENGTH,NOTE,SHORT,ZERO,");
}

TEST_F(WinCgiEngine, GetReadsItsQueryStringOtherMethodsNameFromIt) {
  std::string Value, Names;
  // Shared by both requests; Names is cleared on each call, so it holds only the last request's
  // names.
  auto Collect = [&](THttpEngine& E) {
    Value = E.FormVar("a", "<absent>");
    auto List = E.FormVarNames();
    Names.clear();
    for (int I = 0; I < List->Count(); ++I) Names += List->Strings(I) + ",";
  };
  Serve(
      "[CGI]\r\nRequest Method=GET\r\nQuery String=a=1&b=x+y&a_1=2\r\n"
      "[Form Literal]\r\nA=literal\r\n",
      Collect);
  // A GET takes its fields from the query string alone, and the literal "A" is ignored. a and a_1
  // merge into "1\r\n2", yet the name list shows a_1 as written.
  EXPECT_EQ(Value, "1\r\n2");
  EXPECT_EQ(Names, "a,b,a_1,");
  // For a method other than GET, values come from the profile's form sections, but the name list
  // is still taken from the query string.
  Serve("[CGI]\r\nRequest Method=PUT\r\nQuery String=z=1\r\n[Form Literal]\r\nA=literal\r\n",
        Collect);
  EXPECT_EQ(Value, "literal");
  EXPECT_EQ(Names, "z,");
}

TEST_F(WinCgiEngine, MultipartBodyComesFromTheContentFileWhichIsClosedAfterwards) {
  // A multipart body is read from the Content File and parsed. Its "title" part wins over the
  // profile's "Title=from profile". The file part is saved under TempDir, and "doc_filename" gives
  // the saved file's path.
  const std::string Body =
      "--XyZ\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nHello\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"doc\"; filename=\"a.txt\"\r\n"
      "Content-Type: text/plain\r\n\r\nfile body\r\n--XyZ--\r\n";
  const std::string Content = Folder.Write("content.dat", Body);
  Engine.TempDir = Folder.File("uploads");
  std::string Title, Upload, UploadText, Names;
  int ReadCount = -1;
  const int Before = OpenDescriptors();
  Serve(
      "[CGI]\r\nRequest Method=POST\r\nContent Type=multipart/form-data; boundary=XyZ\r\n"
      "Content Length=" +
          std::to_string(Body.size()) +
          "\r\n"
          "[System]\r\nContent File=" +
          Content + "\r\nOutput File=" + Folder.File("out.txt") +
          "\r\n[Form Literal]\r\nTitle=from profile\r\n",
      [&](THttpEngine& E) {
        Title = E.FormVar("title");
        Upload = E.FormVar("doc_filename");
        UploadText = ReadFileText(Upload);
        char Buffer[8];
        ReadCount = E.ReadBinary(Buffer, sizeof Buffer);  // the body has been read
        auto List = E.FormVarNames();
        for (int I = 0; I < List->Count(); ++I) Names += List->Strings(I) + ",";
      });
  EXPECT_EQ(Title, "Hello");
  EXPECT_EQ(UploadText, "file body");
  EXPECT_EQ(ReadCount, 0);
  // Names of the parts in the order the parser adds them, with the uploaded file's content type
  // and saved path under derived names.
  EXPECT_EQ(Names, "title,doc_CONTENT_TYPE,doc,doc_FILENAME,");
  // The saved upload is removed once the request has ended, so its path is read inside the
  // handler.
  EXPECT_FALSE(std::filesystem::exists(Upload));  // deleted when the request ended
  EXPECT_EQ(OpenDescriptors(), Before);           // content and output files closed
  EXPECT_EQ(Errors, "");
}

TEST_F(WinCgiEngine, ReadBinaryWithoutContentFileGivesNothing) {
  const std::string Content = Folder.Write("content.dat", "a=1");
  int Count = -1;
  // The profile gives no Content Length, and ReadBinary gives 0 although the content file holds
  // three bytes.
  Serve(
      "[CGI]\r\nRequest Method=POST\r\nContent Type=application/x-www-form-urlencoded\r\n"
      "[System]\r\nContent File=" +
          Content + "\r\nOutput File=" + Folder.File("out.txt") + "\r\n",
      [&](THttpEngine& E) {
        char Buffer[16];
        Count = E.ReadBinary(Buffer, sizeof Buffer);
      });
  EXPECT_EQ(Count, 0);
}

TEST_F(WinCgiEngine, FailureInTheRequestClosesItsFilesAndIsAnswered) {
  const std::string Body =
      "--B\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\n1\r\n--B--\r\n";
  const std::string Content = Folder.Write("content.dat", Body);
  // With no OnRequestError the engine answers the failure itself, in the output file.
  Engine.OnRequestError = nullptr;
  Engine.OnExecRequest = [](TObject*) { throw Exception("handler failed"); };
  const int Before = OpenDescriptors();
  // Called directly so that the handler's exception is not caught by Serve's error handler.
  Engine.ProcessClientRequest(
      Profile("[CGI]\r\nRequest Method=POST\r\nContent Type=multipart/form-data; boundary=B\r\n"
              "Content Length=" +
              std::to_string(Body.size()) + "\r\n[System]\r\nContent File=" + Content +
              "\r\nOutput File=" + Folder.File("out.txt") + "\r\n"));
  EXPECT_EQ(OpenDescriptors(), Before);
  EXPECT_EQ(ReadFileText(Folder.File("out.txt")).rfind("Status:500 Internal Server Error\r\n", 0),
            0u);
}

TEST_F(WinCgiEngine, MissingProfileFileIsReportedNotServed) {
  Engine.OnRequestError = [this](TObject*, Exception& Error) { Errors += Error.Message; };
  int Fired = 0;
  Engine.OnExecRequest = [&](TObject*) { ++Fired; };
  // The missing profile is reported through OnRequestError with its file name, and no request is
  // served.
  Engine.ProcessClientRequest(Folder.File("gone.ini"));
  EXPECT_EQ(Fired, 0);
  EXPECT_NE(Errors.find("gone.ini"), std::string::npos);
}

TEST(WinCgiPath, RelativePathsAreTakenFromTheRoot) {
  // An absolute path stays as it is; a relative one is prefixed with "/", so "var/tmp/a.ini" gives
  // "/var/tmp/a.ini".
  EXPECT_EQ(CompleteWinCgiPath("/var/tmp/a.ini"), "/var/tmp/a.ini");
  EXPECT_EQ(CompleteWinCgiPath("var/tmp/a.ini"), "/var/tmp/a.ini");
}
