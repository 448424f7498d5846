// The text-template filters: what PutString makes of entries and delimiters, the order in
// which a declined entry is resolved, and the memo and file templates.
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "HtmlFixture.hpp"
#include "html/HUtils.hpp"
#include "support/ChildProcess.hpp"

using namespace Orvanta;

namespace {

class TextFilters : public OrvantaTest::HtmlTest {
 protected:
  // A filter whose handler writes "[name]" for names starting with "h" and declines others,
  // recording every name it is asked for.
  void Install(THttpTextFilterComponent& Filter) {
    Filter.OnHttpEntry = [this](const std::string& Name, bool& Handled) {
      Names.push_back(Name);
      Handled = !Name.empty() && Name[0] == 'h';
      if (Handled) Put("[" + Name + "]");
    };
  }
  std::vector<std::string> Names;
};

TEST_F(TextFilters, WithoutHandlerTheTextIsWrittenUnchanged) {
  THttpMemoFilter Filter(nullptr);
  Filter.PutString("<H1>%TITLE%</H1> #x#");
  EXPECT_EQ(Take(), "<H1>%TITLE%</H1> #x#");
}

struct FilterCase {
  const char* Input;
  const char* Expected;
};

TEST_F(TextFilters, ResolvesEntriesAndKeepsLoneDelimiters) {
  Engine.Variables["REMOTE_ADDR"] = "10.0.0.7";
  Engine.Variables["MARKED"] = NotAvailable;
  Submit(
      "city=Paris&empty=&REMOTE_ADDR=spoofed&MARKED=from+form&time=t&markup=%3Cb%3E%22&"
      "RANDOM_HIDDEN_INPUT=x");
  const std::vector<FilterCase> Cases = {
      {"<P>%hello% world</P>", "<P>[hello] world</P>"},
      {"from %REMOTE_ADDR%.", "from 10.0.0.7."},  // the server variable comes first
      {"%MARKED%", "from form"},                  // the marker counts as absent
      {"in #city#!", "in Paris!"},
      {"[%empty%]", "[]"},  // submitted empty: written empty
      {"a%UNKNOWN%b", "ab"},
      {"a%%b", "ab"},  // an empty name is an entry
      {"50% off", "50% off"},
      {"100%", "100%"},
      {"<FONT COLOR=\"#FF0000\">red</FONT> # 2", "<FONT COLOR=\"#FF0000\">red</FONT> # 2"},
      {"%a#city#b%", "%aParisb%"},  // "%" opens, "#" ends its name; then #city# is an entry
      {"#city%", "#city%"},         // the partner must be the same character
      {"%time%", "t"},              // lower case: not the built-in name
      {"%markup%", "&lt;b&gt;&quot;"},
      {"%%city%%", "city"},  // two empty entries around a plain word
  };
  for (const FilterCase& Case : Cases) {
    SCOPED_TRACE(Case.Input);
    THttpMemoFilter Filter(nullptr);
    Install(Filter);
    Filter.PutString(Case.Input);
    EXPECT_EQ(Take(), Case.Expected);
  }
}

// A server or form variable filled into a template is written escaped, in either delimiter
// and in a memo template as in a string.
TEST_F(TextFilters, ServerAndFormVariablesAreWrittenEscaped) {
  Engine.Variables["SERVER_NAME"] = "<b>\"x\"&'";
  Submit("note=%3Cb%3E%22x%22%26%27");
  const std::vector<FilterCase> Cases = {
      {"<H1>%SERVER_NAME%</H1>", "<H1>&lt;b&gt;&quot;x&quot;&amp;&#39;</H1>"},
      {"<P>#note#</P>", "<P>&lt;b&gt;&quot;x&quot;&amp;&#39;</P>"},
      {"%note%|#SERVER_NAME#", "&lt;b&gt;&quot;x&quot;&amp;&#39;|&lt;b&gt;&quot;x&quot;&amp;&#39;"},
  };
  for (const FilterCase& Case : Cases) {
    SCOPED_TRACE(Case.Input);
    THttpMemoFilter Filter(nullptr);
    Install(Filter);
    Filter.PutString(Case.Input);
    EXPECT_EQ(Take(), Case.Expected);

    // The memo template resolves its lines the same way.
    TStringList Lines;
    Lines.Add(Case.Input);
    Filter.SetText(&Lines);
    Filter.Put();
    EXPECT_EQ(Take(), std::string(Case.Expected) + "\r\n");
  }
}

TEST_F(TextFilters, BuiltInNamesComeAfterServerVariables) {
  THttpMemoFilter Filter(nullptr);
  Install(Filter);
  Submit("RANDOM_HIDDEN_INPUT=x&TIME=form");

  Filter.PutString("%RANDOM_HIDDEN_INPUT%");
  std::smatch Match;
  const std::string Hidden = Take();
  ASSERT_TRUE(std::regex_match(
      Hidden, Match,
      std::regex("<INPUT TYPE=\"HIDDEN\" NAME=\"RANDOM_HIDDEN_INPUT\" VALUE=\"(\\d+)\">")))
      << Hidden;
  EXPECT_LT(std::stoi(Match[1]), 86400);

  // Built-in names are case-sensitive; form variable names are not.
  Filter.PutString("%random_hidden_input%|%TIME%");
  EXPECT_EQ(Take(), "x|form");

  Submit("");
  Filter.PutString("%TIME%|%DATE%|%time%");
  const std::string Stamp = Take();
  EXPECT_TRUE(std::regex_match(Stamp, std::regex("\\d\\d:\\d\\d:\\d\\d\\|\\d{4}-\\d\\d-\\d\\d\\|")))
      << Stamp;

  Engine.Variables["DATE"] = "server date";
  Filter.PutString("%DATE%");
  EXPECT_EQ(Take(), "server date");
}

TEST_F(TextFilters, NameCharactersAndTerminators) {
  THttpMemoFilter Filter(nullptr);
  Install(Filter);
  const std::string Allowed = "-09?@AZaz[\\]^_`{|}~\x7f\x80\xff";
  Filter.PutString("%" + Allowed + "%");
  EXPECT_EQ(Names, std::vector<std::string>{Allowed});
  Take();
  EXPECT_FALSE(THttpTextFilterComponent::HasTerminators(Allowed));

  for (char Terminator : std::string(" !\"#$&'()*+,./:;<=>\t\r\n\x01")) {
    SCOPED_TRACE(static_cast<int>(Terminator));
    Names.clear();
    const std::string Text = std::string("%a") + Terminator + "b%";
    Filter.PutString(Text);
    EXPECT_EQ(Take(), Text);
    EXPECT_TRUE(Names.empty());
    EXPECT_TRUE(THttpTextFilterComponent::HasTerminators(std::string(1, Terminator)));
  }
}

TEST_F(TextFilters, TheCurrentDelimiterIsKeptBetweenCalls) {
  THttpMemoFilter Filter(nullptr);
  EXPECT_EQ(Filter.CurrentDelimiter(), '\0');
  EXPECT_EQ(Filter.StartEndVariable("abc"), std::string::npos);
  EXPECT_EQ(Filter.CurrentDelimiter(), '\0');
  EXPECT_EQ(Filter.StartEndVariable("ab#c%"), 2u);
  EXPECT_EQ(Filter.CurrentDelimiter(), '#');
  Install(Filter);
  Filter.PutString("x %y");
  EXPECT_EQ(Filter.CurrentDelimiter(), '%');
  Filter.PutString("no delimiter");
  EXPECT_EQ(Filter.CurrentDelimiter(), '%');
}

TEST_F(TextFilters, AHandlerSeesTheDelimiterOfItsOwnEntry) {
  // The handler writes another entry, with the other delimiter, through the same filter
  // before it asks for its own.
  THttpMemoFilter Filter(nullptr);
  Filter.OnHttpEntry = [&Filter](const std::string& Name, bool&) {
    if (Name == "outer") Filter.PutString("(#inner#)");
    const std::string Delimiter(1, Filter.CurrentDelimiter());
    Put(Delimiter + Name + Delimiter);
  };
  Filter.PutString("%outer%");
  EXPECT_EQ(Take(), "(#inner#)%outer%");
}

TEST_F(TextFilters, LongTextsAreWrittenWhole) {
  // Entries far into a long text are resolved and nothing after them is cut off.
  const std::string Long(70000, 'a');
  const std::string Text = Long + " %hx% " + Long + "#hy#" + Long + " %";
  THttpMemoFilter Filter(nullptr);
  Install(Filter);
  Filter.PutString(Text);
  EXPECT_EQ(Take(), Long + " [hx] " + Long + "[hy]" + Long + " %");
  // A closing delimiter is looked for within 32000 characters of the opening one.
  const std::string Name(32000, 'n');
  Filter.PutString("%" + Name + "%");
  EXPECT_EQ(Take(), "%" + Name + "%");
}

TEST_F(TextFilters, MemoFilterWritesEveryLineAndNoEntrySpansLines) {
  Submit("who=Ann");
  THttpMemoFilter Filter(nullptr);
  Install(Filter);
  TStringList Lines;
  Lines.SetText("Hello %who%\r\nopen %wh\r\no% close\r\n\r\n");
  Filter.SetText(&Lines);
  Lines.Clear();
  Filter.Put();
  EXPECT_EQ(Take(), "Hello Ann\r\nopen %wh\r\no% close\r\n\r\n");
}

TEST_F(TextFilters, AHandlerThatRaisesKeepsWhatWasWrittenBeforeIt) {
  THttpMemoFilter Filter(nullptr);
  Filter.Text()->SetText("one %a% two\r\nthree %stop% four\r\n");
  Filter.OnHttpEntry = [](const std::string& Name, bool&) {
    if (Name == "stop") throw Exception("stopped");
    Put("A");
  };
  EXPECT_THROW(Filter.Put(), Exception);
  EXPECT_EQ(Take(), "one A two\r\nthree ");
  // Nothing of the failed call comes out with the next one.
  Filter.Text()->SetText("next\r\n");
  Filter.Put();
  EXPECT_EQ(Take(), "next\r\n");
}

// Writes a file beside the test program and removes it at the end of the test.
class ProgramFolderFile {
 public:
  ProgramFolderFile(const std::string& Name, const std::string& Content)
      : FPath(ExtractFilePath(ExeOrDllPath()) + Name) {
    std::ofstream(FPath, std::ios::binary) << Content;
  }
  ~ProgramFolderFile() { std::filesystem::remove(FPath); }
  ProgramFolderFile(const ProgramFolderFile&) = delete;
  ProgramFolderFile& operator=(const ProgramFolderFile&) = delete;

 private:
  std::string FPath;
};

TEST_F(TextFilters, FileFilterFindsItsFile) {
  const std::string Program = ExeOrDllPath();
  const std::string Folder = ExtractFilePath(Program);
  THttpFileFilter Filter(nullptr);
  Filter.FileName = "page.htm";
  EXPECT_EQ(Filter.FullFileName(), Folder + "page.htm");
  Filter.FileName = "/srv/t/page.htm";
  EXPECT_EQ(Filter.FullFileName(), "/srv/t/page.htm");

  // Without a name: the program's own name with "htm" for its extension.
  const std::string Base = ExtractFileName(Program);
  const std::string Expected = Folder + Base.substr(0, Base.find('.')) + ".htm";
  ProgramFolderFile Template(ExtractFileName(Expected), "<P>%who%</P>");
  Submit("who=Bo");
  Filter.FileName.clear();
  Install(Filter);
  Filter.Put();
  EXPECT_EQ(Filter.FileName, Expected);
  EXPECT_EQ(Take(), "<P>Bo</P>");
}

TEST_F(TextFilters, FileFilterMatchesTheWholeTextWhereverChunksEnd) {
  // Entries and lone delimiters placed across the 255-byte reads: the file gives what the
  // whole text gives at once.
  OrvantaTest::TempFolder Folder;
  Submit("who=Cy");
  std::vector<std::string> Texts;
  for (size_t Offset = 245; Offset <= 262; ++Offset)
    Texts.push_back(std::string(Offset, 'x') + "%who% 50% #hz#\r\n" + std::string(300, 'y') +
                    " <%who%>");
  Texts.push_back(std::string(600, 'q') + "%who%" + std::string(600, 'q'));  // no cut point
  Texts.push_back(std::string(254, ' ') + "%who%");
  Texts.push_back(std::string(255, ' ') + "%who%");
  for (const std::string& Text : Texts) {
    SCOPED_TRACE(Text.size());
    THttpMemoFilter Whole(nullptr);
    Install(Whole);
    Whole.PutString(Text);
    const std::string Expected = Take();
    EXPECT_NE(Expected.find("Cy"), std::string::npos);

    THttpFileFilter Filter(nullptr);
    Install(Filter);
    Filter.FileName = Folder.Write("t.htm", Text);
    Filter.Put();
    EXPECT_EQ(Take(), Expected);
  }
}

TEST_F(TextFilters, FileFilterEdgeFiles) {
  OrvantaTest::TempFolder Folder;
  THttpFileFilter Filter(nullptr);
  Filter.SetName("Template");
  Install(Filter);

  Filter.FileName = Folder.Write("empty.htm", "");
  Filter.Put();
  EXPECT_EQ(Take(), "");

  Filter.FileName = Folder.File("missing.htm");
  try {
    Filter.Put();
    FAIL() << "no exception";
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message, "Template : Can not find file named " + Folder.File("missing.htm"));
  }
  EXPECT_EQ(Take(), "");
}

TEST_F(TextFilters, FileFilterReportsAFileItCannotOpen) {
  // A file without read permission; root reads it anyway, so then a kernel file that
  // cannot be opened for reading by anyone is used, where there is one.
  OrvantaTest::TempFolder Folder;
  std::string Unreadable = Folder.Write("locked.htm", "x");
  std::filesystem::permissions(Unreadable, std::filesystem::perms::none);
  if (std::ifstream(Unreadable).is_open()) {
    Unreadable.clear();
    for (const char* Candidate : {"/sys/bus/pci/rescan", "/sys/class/zram-control/hot_remove"})
      if (std::filesystem::exists(Candidate) && !std::ifstream(Candidate).is_open()) {
        Unreadable = Candidate;
        break;
      }
  }
  if (Unreadable.empty()) GTEST_SKIP() << "no file here that this user cannot read";
  THttpFileFilter Filter(nullptr);
  Filter.SetName("Template");
  Filter.FileName = Unreadable;
  try {
    Filter.Put();
    FAIL() << "no exception";
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message, "Template : open error " + Unreadable);
  }
}

}  // namespace
