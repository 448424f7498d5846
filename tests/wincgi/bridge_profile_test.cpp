// What the Win-CGI bridge writes for a request, read back by the engine's profile reader, and
// the CGI response it makes of an output file.
#include <gtest/gtest.h>

#include "frontends/CgiIniFile.hpp"
#include "tools/WinCgiProfile.hpp"

using namespace Orvanta;
using namespace Orvanta::WinCgiBridge;

namespace {
// CGI variables of a form POST. ORVANTA_WINCGI_PROGRAM is not a CGI variable, and its value
// contains "secret" so that the check at the end of FieldsReadBackAsSent can see that it stayed
// out of the profile.
std::map<std::string, std::string> PostRequest() {
  return {{"REQUEST_METHOD", "POST"},
          {"SCRIPT_NAME", "/cgi-bin/shop"},
          {"CONTENT_TYPE", "application/x-www-form-urlencoded; charset=utf-8"},
          {"HTTP_USER_AGENT", "curl/8"},
          {"HTTP_ACCEPT", "text/html, application/json;q=0.9"},
          {"ORVANTA_WINCGI_PROGRAM", "/secret/path"}};
}
}  // namespace

TEST(BridgeProfile, FieldsReadBackAsSent) {
  const std::string LongValue(5000, 'v');
  // The body mixes one name repeated in two cases (a, A, a), a name with "+", values that keep
  // leading or trailing blanks, a CR LF, a NUL or 5000 bytes, and names the profile cannot carry:
  // one starting with "[", one holding "=", one of 40 characters and an empty one. Status 0 means
  // the request was accepted; Reason then says nothing.
  TRequestFiles Files =
      BuildRequestFiles(PostRequest(),
                        "a=1&A=2&a=3&Mixed+Case=x&pad=+y+&cr=1%0D%0A2&nul=x%00y&long=" + LongValue +
                            "&%5Bsection=no&eq%3Dname=no&" + std::string(40, 'n') + "=no&=empty",
                        "/req");
  ASSERT_EQ(Files.Status, 0) << Files.Reason;
  auto Profile = TCGIIniFile::FromText(Files.Profile);
  auto Read = [&](const char* Section, const char* Key) {
    return Profile->ReadString(Section, Key, "<absent>");
  };
  // Repeats of a name in any case sit under the first spelling with "_1", "_2" in the order they
  // came, and "+" in a name is decoded to a blank.
  EXPECT_EQ(Read("Form Literal", "a"), "1");
  EXPECT_EQ(Read("Form Literal", "a_1"), "2");
  EXPECT_EQ(Read("Form Literal", "a_2"), "3");
  EXPECT_EQ(Read("Form Literal", "mixed case"), "x");
  // Values the profile would change go to files of their own, named with their length.
  std::map<std::string, std::string> External;
  // ValueFiles holds the bytes the bridge would write, keyed by path, so that each reference can
  // be looked up.
  for (const auto& [Path, Bytes] : Files.ValueFiles) External[Path] = Bytes;
  for (const auto& [Key, Value] :
       std::map<std::string, std::string>{{"pad", " y "},
                                          {"cr", "1\r\n2"},
                                          {"nul", std::string("x\0y", 3)},
                                          {"long", LongValue}}) {
    // An external value is referenced as "<path> <length in bytes>". For "pad" the value " y "
    // gives a length of 3; for "nul" the three-byte string gives 3, not the 1 a C string would.
    const std::string Reference = Read("Form External", Key.c_str());
    const size_t Blank = Reference.find(' ');
    ASSERT_NE(Blank, std::string::npos) << Key;
    EXPECT_EQ(Reference.substr(Blank + 1), std::to_string(Value.size())) << Key;
    // rfind with position 0 succeeds only on a match at the start, so this checks that the file
    // lies under the request folder "/req/".
    EXPECT_EQ(Reference.rfind("/req/", 0), 0u) << Key;
    EXPECT_EQ(External[Reference.substr(0, Blank)], Value) << Key;
  }
  auto Names = Profile->FormNames();
  // Repeats and the names the profile cannot carry are not counted among the names.
  EXPECT_EQ(Names->Count(), 6);  // A, MIXED CASE; CR, LONG, NUL, PAD; no unusable name
  EXPECT_EQ(Read("System", "Output File"), "/req/output");
  EXPECT_EQ(Read("System", "Content File"), "/req/content");
  EXPECT_EQ(Read("CGI", "Executable Path"), "/cgi-bin/shop");
  EXPECT_EQ(Read("CGI", "Script Name"), "/cgi-bin/shop");
  EXPECT_EQ(Read("Extra Headers", "User Agent"), "curl/8");
  EXPECT_EQ(Read("Accept", "text/html"), "Yes");
  EXPECT_EQ(Read("Accept", "application/json"), "q=0.9");
  EXPECT_EQ(Files.Profile.find("secret"), std::string::npos);  // only CGI variables go over
}

// A GET takes its fields from the query string, so no form section is written even with a body. A
// multipart body is not split into fields but handed over whole in the content file, and an empty
// body gets no content file at all.
TEST(BridgeProfile, GetAndMultipartCarryNoFormSections) {
  auto Request = PostRequest();
  Request["REQUEST_METHOD"] = "GET";
  EXPECT_EQ(BuildRequestFiles(Request, "a=1", "/req").Profile.find("[Form"), std::string::npos);
  Request["REQUEST_METHOD"] = "POST";
  Request["CONTENT_TYPE"] = "multipart/form-data; boundary=x";
  TRequestFiles Files = BuildRequestFiles(Request, "--x--\r\n", "/req");
  EXPECT_EQ(Files.Profile.find("[Form"), std::string::npos);
  EXPECT_NE(Files.Profile.find("Content File=/req/content\r\n"), std::string::npos);
  EXPECT_EQ(BuildRequestFiles(Request, "", "/req").Profile.find("Content File"), std::string::npos);
}

// A variable the profile cannot carry whole refuses the request instead of losing it.
TEST(BridgeProfile, VariablesThatDoNotFitRefuseTheRequest) {
  // Each case puts one variable into an otherwise accepted request and gives the status the bridge
  // answers with. A 5000-byte query string is refused with 414 while a 4000-byte one passes with
  // 0, and a CR in a header or in PATH_INFO is refused rather than let it start a profile line or
  // a section.
  struct Case {
    const char* Name;
    std::string Value;
    int Status;
  } Cases[] = {{"QUERY_STRING", std::string(5000, 'q'), 414},
               {"HTTP_COOKIE", std::string(5000, 'c'), 431},
               {"HTTP_X_ODD", "a\rb", 431},
               {"PATH_INFO", "/a\r[System]", 400},
               {"QUERY_STRING", std::string(4000, 'q'), 0}};
  for (const Case& C : Cases) {
    auto Request = PostRequest();
    Request[C.Name] = C.Value;
    EXPECT_EQ(BuildRequestFiles(Request, "", "/req").Status, C.Status) << C.Name;
  }
}

TEST(BridgeProfile, OutputBecomesACgiResponse) {
  struct Case {
    const char* Output;
    bool Valid;
    const char* Response;
  } Cases[] = {{"content-type:text/html\r\n\r\n<P>x", true, "content-type:text/html\r\n\r\n<P>x"},
               {"HTTP/1.0 404 Not Found\r\ncontent-type:text/html\r\n\r\nno", true,
                "Status: 404 Not Found\r\ncontent-type:text/html\r\n\r\nno"},
               {"Location:/x\n\n", true, "Location:/x\n\n"},
               {"", false, ""},
               {"content-type:text/html\r\n", false, ""},
               {"HTTP/1.0\r\n\r\n", false, ""}};
  for (const Case& C : Cases) {
    std::string Response;
    EXPECT_EQ(CgiResponseFromOutput(C.Output, Response), C.Valid) << C.Output;
    EXPECT_EQ(Response, C.Response) << C.Output;
  }
}
