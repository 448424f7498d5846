// THttpInput and THttpSelect: exact output for each kind of control, remembered values,
// the option handler, the temporary variable name of the ...As calls, and the rename rule.
#include <functional>
#include <string>
#include <vector>

#include "HtmlFixture.hpp"
#include "html/HUtils.hpp"

using namespace Orvanta;

namespace {

// Tests THttpInput and THttpSelect by writing each control into the fixture's in-memory engine and
// comparing the exact text taken back. Each table-driven test sets the submitted query with Submit
// before building a fresh component, so AutoRemember reads that case's values, and Take empties
// the output so one case's text cannot run into the next. Other tests read submitted values back
// under the variable name or a temporary one, check that the name is restored after PutAs even
// when Put raises, follow how SetName carries into VariableName, and drive the per-option handler.
class FormInputs : public OrvantaTest::HtmlTest {};

// One row of the input table: Configure runs on a component already named "Email", Query becomes
// the request's form data, and Expected is the whole written text, which has no trailing line
// break after either an INPUT or a TEXTAREA element.
struct InputCase {
  const char* Label;
  std::function<void(THttpInput&)> Configure;
  const char* Query;
  const char* Expected;
};

TEST_F(FormInputs, InputWritesEachKindExactly) {
  const std::vector<InputCase> Cases = {
      {"default text input", [](THttpInput&) {}, "", "<INPUT NAME=\"Email\" TYPE=\"TEXT\">"},
      {"hidden with default, size, max length, disabled",
       [](THttpInput& I) {
         // A hidden input writes DefaultText as VALUE and Cols as SIZE, and its attributes come
         // out in the order VALUE, SIZE, MAXLENGTH, DISABLED, whatever order they are set in.
         I.InputType = iHidden;
         I.DefaultText = "x y";
         I.Cols = 20;
         I.MaxLength = 40;
         I.Disabled = true;
       },
       "", "<INPUT NAME=\"Email\" TYPE=\"HIDDEN\" VALUE=\"x y\" SIZE=20 MAXLENGTH=40 DISABLED>"},
      {"password", [](THttpInput& I) { I.InputType = iPassword; }, "",
       "<INPUT NAME=\"Email\" TYPE=\"PASSWORD\">"},
      {"text area lines win over the default text; trailing empty lines dropped",
       [](THttpInput& I) {
         // With a single row only the first line of the text area is used, so "one" replaces
         // "single" as VALUE. Its trailing empty lines are dropped, but that only shows once Rows
         // turns the control into a TEXTAREA.
         I.DefaultText = "single";
         I.DefaultTextArea()->SetText("one\r\n\r\ntwo\r\n\r\n\r\n");
       },
       "", "<INPUT NAME=\"Email\" TYPE=\"TEXT\" VALUE=\"one\">"},
      {"two rows make a text area; type, max length and value are not written",
       [](THttpInput& I) {
         // Two or more rows switch to TEXTAREA. InputType and MaxLength are then not written, Cols
         // becomes COLS and Disabled still writes DISABLED. The inner blank line stays, and each
         // kept line ends in CR LF.
         I.Rows = 2;
         I.Cols = 30;
         I.InputType = iPassword;
         I.MaxLength = 9;
         I.Disabled = true;
         I.DefaultTextArea()->SetText("one\r\n\r\ntwo\r\n\r\n\r\n");
       },
       "", "<TEXTAREA NAME=\"Email\" ROWS=2 COLS=30 DISABLED>one\r\n\r\ntwo\r\n</TEXTAREA>"},
      {"text area with the one-line default",
       [](THttpInput& I) {
         // Without any text area lines, DefaultText fills the text area as one line that ends in
         // CR LF.
         I.Rows = 3;
         I.DefaultText = "d";
       },
       "", "<TEXTAREA NAME=\"Email\" ROWS=3>d\r\n</TEXTAREA>"},
      {"remember without a submitted value ignores the defaults",
       [](THttpInput& I) {
         // With AutoRemember the defaults are not used even though the request holds other
         // variables. A missing Email gives no VALUE at all.
         I.AutoRemember = true;
         I.DefaultText = "d";
       },
       "other=1", "<INPUT NAME=\"Email\" TYPE=\"TEXT\">"},
      {"remembered text area without a submitted value is empty",
       [](THttpInput& I) {
         // Likewise, an empty query with AutoRemember leaves the text area empty, with no line
         // break inside it.
         I.AutoRemember = true;
         I.Rows = 4;
         I.DefaultTextArea()->Add("d");
       },
       "", "<TEXTAREA NAME=\"Email\" ROWS=4></TEXTAREA>"},
      {"a remembered value of two lines: the first line only",
       [](THttpInput& I) { I.AutoRemember = true; }, "Email=a%40b.c%0D%0Asecond",
       "<INPUT NAME=\"Email\" TYPE=\"TEXT\" VALUE=\"a@b.c\">"},
      {"remembered lines in a text area, trailing empty ones dropped",
       [](THttpInput& I) {
         // The submitted l1, blank, l3, blank keeps three lines: the trailing empty lines are
         // dropped and the inner blank one stays.
         I.AutoRemember = true;
         I.Rows = 2;
       },
       "Email=l1%0D%0A%0D%0Al3%0D%0A%0D%0A",
       "<TEXTAREA NAME=\"Email\" ROWS=2>l1\r\n\r\nl3\r\n</TEXTAREA>"},
      {"a remembered value is escaped so that it comes back whole",
       [](THttpInput& I) { I.AutoRemember = true; }, "Email=5%22+%3Cb%3E%26",
       "<INPUT NAME=\"Email\" TYPE=\"TEXT\" VALUE=\"5&quot; &lt;b&gt;&amp;\">"},
  };
  // Each case builds its own component and sets its own query, so neither settings nor remembered
  // values can carry over from an earlier case.
  for (const InputCase& Case : Cases) {
    SCOPED_TRACE(Case.Label);
    // Submit must come before Put, because with AutoRemember the submitted values are read when
    // the control is written.
    Submit(Case.Query);
    THttpInput Input(nullptr);
    // At run time SetName also sets VariableName, which is where NAME="Email" comes from; see
    // VariableNameFollowsRenamesUntilSetByHand.
    Input.SetName("Email");
    Case.Configure(Input);
    Input.Put();
    EXPECT_EQ(Take(), Case.Expected);
  }
}

// Remembered text in a text area is the visitor's: every line is escaped, so that markup in
// it can neither close the text area nor add elements to the page.
TEST_F(FormInputs, RememberedTextAreaLinesAreEscaped) {
  struct TCase {
    const char* Query;
    const char* Expected;
  } Cases[] = {
      {"Note=%3C%2FTEXTAREA%3E%3Cscript%3E",
       "<TEXTAREA NAME=\"Note\" ROWS=3>&lt;/TEXTAREA&gt;&lt;script&gt;\r\n</TEXTAREA>"},
      {"Note=a%26b%0D%0A%3C%2FTEXTAREA%3E%3Cscript%3E%22x%22",
       "<TEXTAREA NAME=\"Note\" ROWS=3>a&amp;b\r\n&lt;/TEXTAREA&gt;&lt;script&gt;&quot;x&quot;\r\n"
       "</TEXTAREA>"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Query);
    Submit(Case.Query);
    THttpInput Input(nullptr);
    Input.SetName("Note");
    Input.AutoRemember = true;
    Input.Rows = 3;
    Input.Put();
    const std::string Written = Take();
    EXPECT_EQ(Written, Case.Expected);
    // Besides the exact text, no raw script tag may appear, and the only closing tag may be the
    // final one. "</TEXTAREA>" is 11 bytes long, so its first occurrence must start at the size
    // minus 11.
    EXPECT_EQ(Written.find("<script>"), std::string::npos);
    EXPECT_EQ(Written.find("</TEXTAREA>"), Written.size() - 11);
  }
}

TEST_F(FormInputs, ReadsBackSubmittedValues) {
  Submit("city=Paris&tags=a&tags=b&note=");
  THttpInput Input(nullptr);
  Input.VariableName = "city";
  EXPECT_EQ(Input.Get(), "Paris");
  // An empty submitted value and a missing variable both read as an empty string.
  EXPECT_EQ(Input.GetAs("note"), "");
  EXPECT_EQ(Input.GetAs("missing"), "");
  // A variable submitted more than once reads as its values joined by CR LF with no trailing
  // break, while the list form holds one value per item.
  EXPECT_EQ(Input.GetAs("tags"), "a\r\nb");
  auto Tags = Input.GetStringListAs("tags");
  ASSERT_EQ(Tags->Count(), 2);
  EXPECT_EQ(Tags->Strings(0), "a");
  EXPECT_EQ(Tags->Strings(1), "b");
  // The list's Text ends every item with a line break, so the single value gives "Paris\r\n".
  EXPECT_EQ(Input.GetStringList()->Text(), "Paris\r\n");
  // Reading under another name with GetAs or GetStringListAs leaves the component's own name
  // unchanged.
  EXPECT_EQ(Input.VariableName, "city");

  THttpSelect Select(nullptr);
  Select.VariableName = "tags";
  // The select reads both submitted tags values through its own VariableName.
  EXPECT_EQ(Select.GetStringList()->Count(), 2);
  EXPECT_EQ(Select.GetAs("city"), "Paris");
  EXPECT_EQ(Select.VariableName, "tags");
}

TEST_F(FormInputs, PutAsWritesUnderTheOtherNameAndPutsTheNameBack) {
  Submit("b=2");
  THttpInput Input(nullptr);
  Input.VariableName = "a";
  Input.AutoRemember = true;
  // PutAs writes under "b", and with AutoRemember it also takes the remembered value from "b",
  // giving VALUE="2". Nothing was submitted under "a".
  Input.PutAs("b");
  EXPECT_EQ(Take(), "<INPUT NAME=\"b\" TYPE=\"TEXT\" VALUE=\"2\">");
  EXPECT_EQ(Input.VariableName, "a");

  // A failing Put must not leave the temporary name on a component the next request uses.
  SetCurrentHttpEngine(nullptr);
  // With no current engine Put raises. The name must still go back to "a", and the same holds for
  // a select.
  EXPECT_THROW(Input.PutAs("tmp"), Exception);
  EXPECT_EQ(Input.VariableName, "a");
  THttpSelect Select(nullptr);
  Select.VariableName = "s";
  EXPECT_THROW(Select.PutAs("tmp"), Exception);
  EXPECT_EQ(Select.VariableName, "s");
}

// Designing sets the owner's design-time flag before the components are named. Expected is
// VariableName after the second SetName.
struct RenameCase {
  const char* Label;
  bool Designing;
  const char* HandSet;  // VariableName set by hand after the first naming (nullptr: none)
  const char* SecondName;
  const char* Expected;
};

TEST_F(FormInputs, VariableNameFollowsRenamesUntilSetByHand) {
  const std::vector<RenameCase> Cases = {
      {"follows", false, nullptr, "Mail2", "Mail2"},
      {"follows a name that equals it in another case", false, "MAIL1", "Mail2", "Mail2"},
      {"a hand-set name stays", false, "email", "Mail2", "email"},
      {"emptied at design time takes the new name", true, "", "Mail2", "Mail2"},
      {"emptied at run time stays empty", false, "", "Mail2", ""},
  };
  for (const RenameCase& Case : Cases) {
    SCOPED_TRACE(Case.Label);
    TComponent Owner(nullptr);
    // The rule is checked for THttpInput and THttpSelect alike, both built on a fresh owner for
    // each case.
    Owner.SetDesigning(Case.Designing);
    auto* Input = new THttpInput(&Owner);
    auto* Select = new THttpSelect(&Owner);
    Input->SetName("Mail1");
    Select->SetName("Mail1");
    if (!Case.Designing) {
      // At run time a first name is taken only because the empty previous name equals the
      // empty variable name.
      EXPECT_EQ(Input->VariableName, "Mail1");
      EXPECT_EQ(Select->VariableName, "Mail1");
    }
    // A hand-set name that differs from the old name only in case still follows the rename, so the
    // comparison with the previous name ignores case. A different name stays. An emptied name
    // stays empty at run time but takes the new name at design time.
    if (Case.HandSet != nullptr) {
      Input->VariableName = Case.HandSet;
      Select->VariableName = Case.HandSet;
    }
    Input->SetName(Case.SecondName);
    Select->SetName(Case.SecondName);
    EXPECT_EQ(Input->VariableName, Case.Expected);
    EXPECT_EQ(Select->VariableName, Case.Expected);
  }
}

// Expected is a std::string so that rows can be built by concatenating StartTag with option lines.
struct SelectCase {
  const char* Label;
  std::function<void(THttpSelect&)> Configure;
  const char* Query;
  std::string Expected;
};

// The start tag each case writes when no MULTIPLE, SIZE, WIDTH or HEIGHT attribute applies.
const char* const StartTag = "<SELECT NAME=\"land\">\r\n";

TEST_F(FormInputs, SelectWritesOptionsExactly) {
  const std::vector<SelectCase> Cases = {
      {"items with and without a bar", [](THttpSelect&) {}, "",
       std::string(StartTag) + "<OPTION VALUE=\"DE\">Germany</OPTION>\r\n" +
           "<OPTION VALUE=\"France\">France</OPTION>\r\n" +
           "<OPTION VALUE=\"\">empty value|with bar</OPTION>\r\n</SELECT>\r\n"},
      {"selection ignores case and names the whole item",
       [](THttpSelect& S) {
         // Selection is matched against the whole item text, ignoring case. "germany" therefore
         // selects only the added "Germany" item, not "DE|Germany", whose text part is Germany.
         S.Items()->Add("Germany");
         S.Selection = "germany";
       },
       "",
       std::string(StartTag) + "<OPTION VALUE=\"DE\">Germany</OPTION>\r\n" +
           "<OPTION VALUE=\"France\">France</OPTION>\r\n" +
           "<OPTION VALUE=\"\">empty value|with bar</OPTION>\r\n" +
           "<OPTION VALUE=\"Germany\" SELECTED>Germany</OPTION>\r\n</SELECT>\r\n"},
      {"remembered value selects the item whose value part matches",
       [](THttpSelect& S) {
         // The submitted "de" matches the value part DE, ignoring case, and replaces Selection, so
         // France is not selected.
         S.AutoRemember = true;
         S.Selection = "France";
       },
       "land=de",
       std::string(StartTag) + "<OPTION VALUE=\"DE\" SELECTED>Germany</OPTION>\r\n" +
           "<OPTION VALUE=\"France\">France</OPTION>\r\n" +
           "<OPTION VALUE=\"\">empty value|with bar</OPTION>\r\n</SELECT>\r\n"},
      {"nothing submitted: the selection applies",
       [](THttpSelect& S) {
         // When no land value is submitted, Selection still applies even though AutoRemember is
         // on.
         S.AutoRemember = true;
         S.Selection = "France";
       },
       "",
       std::string(StartTag) + "<OPTION VALUE=\"DE\">Germany</OPTION>\r\n" +
           "<OPTION VALUE=\"France\" SELECTED>France</OPTION>\r\n" +
           "<OPTION VALUE=\"\">empty value|with bar</OPTION>\r\n</SELECT>\r\n"},
      {"several remembered values, size and multiple",
       [](THttpSelect& S) {
         // With MultipleChoice each submitted value selects its own item. The options keep the
         // item order rather than the query order, and MULTIPLE is written before SIZE.
         S.AutoRemember = true;
         S.MultipleChoice = true;
         S.NumberShown = 3;
       },
       "land=France&land=DE",
       "<SELECT NAME=\"land\" MULTIPLE SIZE=3>\r\n"
       "<OPTION VALUE=\"DE\" SELECTED>Germany</OPTION>\r\n"
       "<OPTION VALUE=\"France\" SELECTED>France</OPTION>\r\n"
       "<OPTION VALUE=\"\">empty value|with bar</OPTION>\r\n</SELECT>\r\n"},
      {"height alone: pixel units",
       [](THttpSelect& S) {
         // With Units left unset, HEIGHT is followed by UNITS=PIXEL.
         S.Items()->Clear();
         S.Height = 5;
       },
       "", "<SELECT NAME=\"land\" HEIGHT=5 UNITS=PIXEL>\r\n</SELECT>\r\n"},
      {"width and height in characters",
       [](THttpSelect& S) {
         // uChar writes UNITS=EN, and WIDTH comes before HEIGHT.
         S.Items()->Clear();
         S.Width = 10;
         S.Height = 2;
         S.Units = uChar;
       },
       "", "<SELECT NAME=\"land\" WIDTH=10 HEIGHT=2 UNITS=EN>\r\n</SELECT>\r\n"},
      {"units alone write nothing",
       [](THttpSelect& S) {
         // Units are written only together with a width or a height.
         S.Items()->Clear();
         S.Units = uChar;
       },
       "", std::string(StartTag) + "</SELECT>\r\n"},
  };
  for (const SelectCase& Case : Cases) {
    SCOPED_TRACE(Case.Label);
    Submit(Case.Query);
    THttpSelect Select(nullptr);
    Select.SetName("land");
    // The three items show how value and text are split. "DE|Germany" gives VALUE DE and the text
    // Germany. "France", which has no bar, serves as both. "|empty value|with bar" gives an empty
    // value and keeps everything after the first bar as text.
    Select.Items()->SetText("DE|Germany\r\nFrance\r\n|empty value|with bar\r\n");
    Case.Configure(Select);
    Select.Put();
    EXPECT_EQ(Take(), Case.Expected);
  }
}

TEST_F(FormInputs, OptionHandlerSetsFlagsAndText) {
  THttpSelect Select(nullptr);
  Select.VariableName = "c";
  Select.Items()->SetText("DE|Germany\r\nFR|France\r\nIT|Italy\r\n");
  Select.Selection = "FR|France";
  std::vector<std::string> Seen;
  // The handler runs once per item, in item order, with the full item text and the Selected flag
  // already worked out from Selection. Whatever it leaves in the flags, Error and Text is what
  // gets written. A changed Text becomes the option text while VALUE still comes from the original
  // item, and a non-empty Error adds ERROR after DISABLED.
  Select.OnCustomiseOption = [&](std::string& Text, bool& Selected, bool& Disabled,
                                 std::string& Error) {
    Seen.push_back(Text + (Selected ? "+" : "-"));
    if (Text == "DE|Germany") {
      Disabled = true;
      Error = "sold out";
    }
    if (Text == "FR|France") Selected = false;
    if (Text == "IT|Italy") {
      Selected = true;
      Text = "Italia";
    }
  };
  Select.Put();
  EXPECT_EQ(Seen, (std::vector<std::string>{"DE|Germany-", "FR|France+", "IT|Italy-"}));
  EXPECT_EQ(Take(),
            "<SELECT NAME=\"c\">\r\n"
            "<OPTION VALUE=\"DE\" DISABLED ERROR=\"sold out\">Germany</OPTION>\r\n"
            "<OPTION VALUE=\"FR\">France</OPTION>\r\n"
            "<OPTION VALUE=\"IT\" SELECTED>Italia</OPTION>\r\n"
            "</SELECT>\r\n");
}

TEST_F(FormInputs, RememberedValuesLiveForOnePutOnly) {
  THttpSelect Select(nullptr);
  Select.VariableName = "c";
  Select.AutoRemember = true;
  Select.Items()->SetText("A\r\nB\r\n");

  // Each Put reads the values submitted at that moment, so the second Put selects B and nothing
  // from the first request lingers.
  Submit("c=A");
  Select.Put();
  Submit("c=B");
  Select.Put();
  EXPECT_EQ(Take(),
            "<SELECT NAME=\"c\">\r\n<OPTION VALUE=\"A\" SELECTED>A</OPTION>\r\n"
            "<OPTION VALUE=\"B\">B</OPTION>\r\n</SELECT>\r\n"
            "<SELECT NAME=\"c\">\r\n<OPTION VALUE=\"A\">A</OPTION>\r\n"
            "<OPTION VALUE=\"B\" SELECTED>B</OPTION>\r\n</SELECT>\r\n");

  // A handler that raises leaves the list unfinished; the values read for it are dropped,
  // so an option written afterwards on its own is not selected by them.
  Select.OnCustomiseOption = [](std::string&, bool&, bool&, std::string&) {
    throw Exception("bad option");
  };
  // The handler raises on the first option, so only the start tag has been written when the
  // exception leaves Put.
  EXPECT_THROW(Select.Put(), Exception);
  EXPECT_EQ(Take(), "<SELECT NAME=\"c\">\r\n");
  Select.OnCustomiseOption = nullptr;
  Submit("");
  // PutOption writes a single option. With an empty query and nothing kept from the failed Put, B
  // is written without SELECTED.
  Select.PutOption("B");
  EXPECT_EQ(Take(), "<OPTION VALUE=\"B\">B</OPTION>\r\n");
}

}  // namespace
