// THttpMaster: the exact page frame it writes, its events, and its owned colours.
#include <functional>
#include <string>
#include <vector>

#include "HtmlFixture.hpp"
#include "html/HUtils.hpp"

using namespace Orvanta;

namespace {

// Tests THttpMaster's page frame by writing it into the fixture's in-memory engine and comparing
// the exact text taken back. The table cases set SCRIPT NAME and the query before each Put,
// because the refresh line is built from both. The remaining tests check where the head and body
// events write, what an event that raises leaves behind, that colours are copied rather than
// referenced, and the message raised when no engine is current.
class PageSkeleton : public OrvantaTest::HtmlTest {};

struct PageCase {
  const char* Label;
  std::function<void(THttpMaster&)> Configure;
  const char* Query;  // QUERY STRING of the request
  std::string Expected;
};

// The fixed opening and closing lines that most expected texts are built around.
const std::string Head = "<HTML>\r\n<HEAD>\r\n";
const std::string Tail = "</BODY>\r\n</HTML>\r\n";

TEST_F(PageSkeleton, WritesTheFrameExactly) {
  const std::vector<PageCase> Cases = {
      {"fresh component: seven lines", [](THttpMaster&) {}, "",
       Head + "<TITLE></TITLE>\r\n</HEAD>\r\n<BODY>\r\n" + Tail},
      {"title and head options",
       [](THttpMaster& M) {
         M.Title = "Shop";
         // HeadOptions are written inside the HEAD tag after a blank, so this case cannot reuse
         // the shared Head string.
         M.HeadOptions = "lang=en";
       },
       "", "<HTML>\r\n<HEAD lang=en>\r\n<TITLE>Shop</TITLE>\r\n</HEAD>\r\n<BODY>\r\n" + Tail},
      {"refresh 0 writes nothing", [](THttpMaster& M) { M.RefreshInterval = 0; }, "a=1",
       Head + "<TITLE></TITLE>\r\n</HEAD>\r\n<BODY>\r\n" + Tail},
      {"negative refresh writes nothing", [](THttpMaster& M) { M.RefreshInterval = -5; }, "",
       Head + "<TITLE></TITLE>\r\n</HEAD>\r\n<BODY>\r\n" + Tail},
      {"refresh without query string", [](THttpMaster& M) { M.RefreshInterval = 1; }, "",
       Head + "<META HTTP-EQUIV=\"Refresh\" CONTENT=\"1; URL=/cgi-bin/shop\">\r\n" +
           "<TITLE></TITLE>\r\n</HEAD>\r\n<BODY>\r\n" + Tail},
      {"refresh with query string", [](THttpMaster& M) { M.RefreshInterval = 30; }, "page=2&x=y",
       Head + "<META HTTP-EQUIV=\"Refresh\" CONTENT=\"30; URL=/cgi-bin/shop?page=2&x=y\">\r\n" +
           "<TITLE></TITLE>\r\n</HEAD>\r\n<BODY>\r\n" + Tail},
      {"background, colours in their order, then body options",
       [](THttpMaster& M) {
         // Set in reverse order: the written order must not depend on it.
         M.BodyOptions = "onload=\"go()\"";
         // The attributes come out as BACKGROUND, BGCOLOR, TEXT, LINK, VLINK, ALINK and then
         // BodyOptions. RGB(0x12, 0x34, 0x56) is written as #123456, with red first.
         M.Colors()->ActiveLink = RGB(0x12, 0x34, 0x56);
         M.Colors()->VisitedLink = RGB(0, 0, 0xFF);
         M.Colors()->Link = RGB(0, 0xFF, 0);
         M.Colors()->Text = 0;  // black is a colour; only the sentinel is none
         M.Colors()->BackGround = RGB(0xFF, 0, 0);
         M.Background = "paper.gif";
       },
       "",
       Head + "<TITLE></TITLE>\r\n</HEAD>\r\n" +
           "<BODY BACKGROUND=\"paper.gif\" BGCOLOR=\"#FF0000\" TEXT=\"#000000\" "
           "LINK=\"#00FF00\" VLINK=\"#0000FF\" ALINK=\"#123456\" onload=\"go()\">\r\n" +
           Tail},
      {"one colour alone", [](THttpMaster& M) { M.Colors()->VisitedLink = RGB(1, 2, 3); }, "",
       Head + "<TITLE></TITLE>\r\n</HEAD>\r\n<BODY VLINK=\"#010203\">\r\n" + Tail},
      {"address after the closing HTML line", [](THttpMaster& M) { M.Address = "Me, 2024"; }, "",
       Head + "<TITLE></TITLE>\r\n</HEAD>\r\n<BODY>\r\n" + Tail +
           "<ADDRESS>Me, 2024</ADDRESS>\r\n"},
  };
  for (const PageCase& Case : Cases) {
    SCOPED_TRACE(Case.Label);
    // The refresh URL is SCRIPT NAME followed, only when the query is not empty, by "?" and the
    // query as submitted. An interval of zero or less writes no META line.
    Engine.Variables["SCRIPT NAME"] = "/cgi-bin/shop";
    Submit(Case.Query);
    THttpMaster Master(nullptr);
    Case.Configure(Master);
    Master.Put();
    EXPECT_EQ(Take(), Case.Expected);
  }
}

TEST_F(PageSkeleton, EventsWriteInsideHeadAndBody) {
  THttpMaster Master(nullptr);
  Master.Title = "T";
  Master.OnHtmlHead = [] { PutLine("<META NAME=\"a\">"); };
  Master.OnHtmlBody = [] { PutLine("<P>body</P>"); };
  Master.Put();
  // OnHtmlHead writes after the TITLE line and before </HEAD>, and OnHtmlBody writes after the
  // BODY tag and before the closing lines.
  EXPECT_EQ(Take(), Head + "<TITLE>T</TITLE>\r\n<META NAME=\"a\">\r\n</HEAD>\r\n<BODY>\r\n" +
                        "<P>body</P>\r\n" + Tail);
}

TEST_F(PageSkeleton, AnEventThatRaisesLeavesThePageUnfinished) {
  THttpMaster Master(nullptr);
  Master.Address = "a";
  Master.OnHtmlBody = [] { throw Exception("stop"); };
  EXPECT_THROW(Master.Put(), Exception);
  // The exception stops Put right after the BODY line, so neither the closing lines nor the
  // ADDRESS line appear, although Address is set.
  EXPECT_EQ(Take(), Head + "<TITLE></TITLE>\r\n</HEAD>\r\n<BODY>\r\n");
}

TEST_F(PageSkeleton, ColoursAreCopiedNeverShared) {
  THttpMaster Master(nullptr);
  // Every colour starts at 0x1FFFFFFF, the value that writes no attribute in the frame cases.
  for (TColor C : {Master.Colors()->BackGround, Master.Colors()->Text, Master.Colors()->Link,
                   Master.Colors()->VisitedLink, Master.Colors()->ActiveLink})
    EXPECT_EQ(C, 0x1FFFFFFF);

  TBodyColors Source;
  Source.BackGround = 1;
  Source.Text = 2;
  Source.Link = 3;
  Source.VisitedLink = 4;
  Source.ActiveLink = 5;
  // SetColors copies the five values: changing Source afterwards leaves Master's Text at 2, and
  // Colors never returns Source's address.
  Master.SetColors(&Source);
  Source.Text = 99;
  ASSERT_NE(Master.Colors(), &Source);
  EXPECT_EQ(Master.Colors()->BackGround, 1);
  EXPECT_EQ(Master.Colors()->Text, 2);
  EXPECT_EQ(Master.Colors()->Link, 3);
  EXPECT_EQ(Master.Colors()->VisitedLink, 4);
  EXPECT_EQ(Master.Colors()->ActiveLink, 5);

  TStringList NotColours;
  // Assign from an object that is not a colour set raises EConvertError.
  EXPECT_THROW(Master.Colors()->Assign(&NotColours), EConvertError);
}

TEST_F(PageSkeleton, WithoutCurrentEngineRaisesNamingTheComponent) {
  SetCurrentHttpEngine(nullptr);
  THttpMaster Master(nullptr);
  Master.SetName("Page");
  try {
    Master.Put();
    FAIL() << "no exception";
  } catch (const Exception& E) {
    // The message begins with the component's name followed by a colon.
    EXPECT_EQ(E.Message, "Page: No CurrentHttpEngine Assigned");
  }
}

}  // namespace
