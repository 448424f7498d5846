// One form's components written for many requests at once through one engine, as a
// multi-threaded front end serves them: every response must be exactly what its request
// gives when it is served alone, with nothing of another request's values in it.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "html/HUtils.hpp"
#include "support/ChildProcess.hpp"
#include "support/ConcurrentRequests.hpp"

using namespace Orvanta;
using OrvantaTest::TConcurrentMemoryEngine;
using OrvantaTest::TTestRequest;

namespace {

constexpr int Threads = 8;
constexpr int RequestCount = 800;
// The requests are served together this many times: a mix-up needs two requests to meet in
// the same few instructions, which one pass does not always bring about.
constexpr int Rounds = 5;

// Request Index's tag, "r0042": it is in every text value the request submits.
std::string Tag(int Index) {
  char Text[8];
  std::snprintf(Text, sizeof Text, "r%04d", Index % 10000);
  return Text;
}

std::string Colour(int N) {
  char Text[8];
  std::snprintf(Text, sizeof Text, "c%02d", N % 40);
  return Text;
}

// The form data of request Index. Each request picks other options and types other texts;
// odd requests write some controls under another variable name.
TTestRequest MakeRequest(int Index) {
  const std::string T = Tag(Index);
  std::string Query = "visitor=Ann+" + T + "+%3Cb%3E%22%26" + "&note=first+" + T + "%0D%0Asecond+" +
                      T + "&colour=" + Colour(Index) + "&colour=" + Colour(Index * 7 + 3) +
                      "&alt=" + Colour(Index * 3 + 1) + "&nick=" + T + "-nick" + "&city=city-" + T;
  static const char* const Sizes[] = {"S", "M", "L", "XL"};
  if (Index % 5 != 0) Query += std::string("&size=") + Sizes[Index % 4];  // else: the default
  if (Index % 2 == 1) Query += "&as=alt";
  return TTestRequest{{{"QUERY STRING", Query}, {"SERVER SOFTWARE", "test"}}};
}

// The components of one form, made once and shared by every request, as an application's
// data module holds them.
class TSharedForm {
 public:
  TSharedForm() {
    Colours->SetName("colour");
    Colours->AutoRemember = true;
    Colours->MultipleChoice = true;
    for (int N = 0; N < 40; ++N) Colours->Items()->Add(Colour(N) + "|Colour " + Colour(N));
    Size->SetName("size");
    Size->AutoRemember = true;
    Size->Items()->SetText("S|Small\r\nM|Medium\r\nL|Large\r\nXL|Extra large\r\n");
    Size->Selection = "M|Medium";

    Visitor->SetName("visitor");
    Visitor->AutoRemember = true;
    Note->SetName("note");
    Note->AutoRemember = true;
    Note->Rows = 3;
    Nick->SetName("nick");
    Nick->AutoRemember = true;
    // Attributes with blanks around them: every request trims them before writing.
    Cookie->CookieName = "visit";
    Cookie->Path = "  /shop  ";
    Cookie->Domain = " example.org ";

    // Entries resolved from form variables (declined by the handler), and entries the
    // handler writes back with the delimiter they were written with.
    const std::string Template =
        "<P>%city% in #visitor#, 50% off</P>\r\n"
        "<P>%echo1% and #echo2# (%missing%)</P>\r\n"
        "<PRE>#note#</PRE>\r\n";
    std::string Long;
    for (int I = 0; I < 12; ++I) Long += Template;
    Memo->Text()->SetText(Long);
    Memo->OnHttpEntry = Echo(Memo);
    File->FileName = Folder.Write("template.htm", Long + "<DIV>#colour# %size%</DIV>\r\n");
    File->OnHttpEntry = Echo(File);

    // The whole page: a frame whose template places the controls, as register.cpp does.
    Page->Title = "Concurrent";
    Page->OnHtmlBody = [this] { Frame->Put(); };
    Frame->FileName = Folder.Write("frame.htm",
                                   "<FORM>%VISITOR% %NOTE%\r\n#COLOURS# #SIZE# %city%\r\n"
                                   "%echo3%</FORM>\r\n");
    Frame->OnHttpEntry = [this](const std::string& Entry, bool& Handled) {
      if (Entry == "VISITOR")
        Visitor->Put();
      else if (Entry == "NOTE")
        Note->Put();
      else if (Entry == "COLOURS")
        Colours->Put();
      else if (Entry == "SIZE")
        Size->Put();
      else
        Echo(Frame)(Entry, Handled);
    };
  }

  OrvantaTest::TempFolder Folder;
  TComponent Owner{nullptr};
  THttpSelect* Colours = new THttpSelect(&Owner);
  THttpSelect* Size = new THttpSelect(&Owner);
  THttpInput* Visitor = new THttpInput(&Owner);
  THttpInput* Note = new THttpInput(&Owner);
  THttpInput* Nick = new THttpInput(&Owner);
  THttpCookie* Cookie = new THttpCookie(&Owner);
  THttpMemoFilter* Memo = new THttpMemoFilter(&Owner);
  THttpFileFilter* File = new THttpFileFilter(&Owner);
  THttpMaster* Page = new THttpMaster(&Owner);
  THttpFileFilter* Frame = new THttpFileFilter(&Owner);

 private:
  // Writes entries named "echo..." back as they stood, delimiters included; declines others.
  static THttpEntryEvent Echo(THttpTextFilterComponent* Filter) {
    return [Filter](const std::string& Name, bool& Handled) {
      Handled = Name.rfind("echo", 0) == 0;
      const std::string Delimiter(1, Filter->CurrentDelimiter());
      if (Handled) Put(Delimiter + Name + Delimiter);
    };
  }
};

struct TWriteCase {
  const char* Label;
  std::function<void(TSharedForm&)> Write;
  friend void PrintTo(const TWriteCase& Case, std::ostream* Out) { *Out << Case.Label; }
};

const std::vector<TWriteCase> WriteCases = {
    {"RememberingSelects",
     [](TSharedForm& F) {
       F.Colours->Put();
       F.Size->Put();
     }},
    {"SelectUnderAnotherName",
     [](TSharedForm& F) {
       if (FormVar("as") == "alt")
         F.Colours->PutAs("alt");
       else
         F.Colours->Put();
       PutLine(F.Colours->Get() + "|" + F.Colours->GetAs("alt"));
     }},
    {"RememberingInputs",
     [](TSharedForm& F) {
       F.Visitor->Put();
       F.Note->Put();
     }},
    {"InputUnderAnotherName",
     [](TSharedForm& F) {
       // A short control: written several times, so that requests overlap in it.
       for (int I = 0; I < 10; ++I) {
         if (FormVar("as") == "alt")
           F.Nick->PutAs("city");
         else
           F.Nick->Put();
         PutLine(F.Nick->Get() + "|" + F.Nick->GetAs("city"));
       }
     }},
    {"CookieWithTrimmedAttributes",
     [](TSharedForm& F) {
       for (int I = 0; I < 5; ++I) F.Cookie->SetCookie(FormVar("nick"), Now());
       PutLine("<P>" + F.Cookie->Path + F.Cookie->Domain);
     }},
    {"MemoTemplate", [](TSharedForm& F) { F.Memo->Put(); }},
    {"FileTemplate", [](TSharedForm& F) { F.File->Put(); }},
    {"WholePage", [](TSharedForm& F) { F.Page->Put(); }},
};

// Text for a failure message: line ends and other control bytes shown as escapes.
std::string Visible(const std::string& Text) {
  std::string Out;
  for (unsigned char C : Text) {
    if (C == '\r')
      Out += "\\r";
    else if (C == '\n')
      Out += "\\n";
    else if (C < 32)
      Out += "\\x" + std::to_string(C);
    else
      Out += static_cast<char>(C);
  }
  return Out;
}

// The place where two texts first differ, with some text around it.
std::string FirstDifference(const std::string& Got, const std::string& Expected) {
  size_t P = 0;
  while (P < Got.size() && P < Expected.size() && Got[P] == Expected[P]) ++P;
  const size_t From = P < 40 ? 0 : P - 40;
  return "at byte " + std::to_string(P) + "\n  got:      " + Visible(Got.substr(From, 120)) +
         "\n  expected: " + Visible(Expected.substr(From, 120));
}

// The tags of other requests than Own found in Response.
std::set<std::string> ForeignTags(const std::string& Response, const std::string& Own) {
  std::set<std::string> Found;
  for (size_t P = Response.find('r'); P != std::string::npos; P = Response.find('r', P + 1)) {
    if (P + 5 > Response.size()) break;
    const std::string Candidate = Response.substr(P, 5);
    if (Candidate.find_first_not_of("0123456789", 1) == std::string::npos && Candidate != Own)
      Found.insert(Candidate);
  }
  return Found;
}

class ConcurrentForms : public ::testing::TestWithParam<TWriteCase> {};

TEST_P(ConcurrentForms, EachResponseHoldsOnlyItsOwnRequest) {
  TSharedForm Form;
  TConcurrentMemoryEngine Engine(nullptr);
  const TWriteCase& Case = GetParam();
  Engine.OnExecRequest = [&Form, &Case](TObject*) { Case.Write(Form); };
  // A component that raises shows it in the response instead of a log file.
  Engine.OnRequestError = [](TObject*, Exception& Error) { Put("FAILED: " + Error.Message); };

  std::vector<TTestRequest> Requests;
  for (int I = 0; I < RequestCount; ++I) Requests.push_back(MakeRequest(I));
  // One at a time first: what each request gives on its own.
  std::vector<std::string> Alone;
  for (const TTestRequest& Request : Requests) Alone.push_back(Engine.Serve(Request));
  // The requests must give different pages, or mixing them up could not show.
  ASSERT_GE(std::set<std::string>(Alone.begin(), Alone.end()).size(), 40u);
  ASSERT_EQ(Alone[0].find("FAILED"), std::string::npos) << Alone[0];

  int Wrong = 0;
  for (int Round = 0; Round < Rounds; ++Round) {
    const std::vector<std::string> Together =
        OrvantaTest::RunConcurrently(Engine, Requests, Threads);
    ASSERT_EQ(Together.size(), Requests.size());
    for (size_t I = 0; I < Requests.size(); ++I) {
      if (Together[I] == Alone[I]) continue;
      // Only the first few in detail: one mix-up tends to come with many.
      if (++Wrong > 3) continue;
      std::string Foreign;
      for (const std::string& T : ForeignTags(Together[I], Tag(static_cast<int>(I))))
        Foreign += " " + T;
      ADD_FAILURE() << "round " << Round << ", request " << I
                    << ": served among others it differs from itself served alone "
                    << FirstDifference(Together[I], Alone[I])
                    << (Foreign.empty() ? "" : "\n  holds values of other requests:" + Foreign);
    }
  }
  EXPECT_EQ(Wrong, 0) << "of " << Rounds * Requests.size() << " responses";
}

INSTANTIATE_TEST_SUITE_P(OneFormManyRequests, ConcurrentForms, ::testing::ValuesIn(WriteCases),
                         [](const ::testing::TestParamInfo<TWriteCase>& Info) {
                           return std::string(Info.param.Label);
                         });

}  // namespace
