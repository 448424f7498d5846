// A registration page built from the HTML components: the page skeleton writes the frame,
// a template file beside the program (register.htm) lays out the form, and its entries are
// filled with text inputs, a text area and two selection lists that show again what the
// visitor submitted.
#include <orvanta/Orvanta.hpp>

using namespace Orvanta;

class TRegisterModule : public TDataModule {
 public:
  TGeneralHttpEngine* Engine = new TGeneralHttpEngine(this);
  THttpMaster* Page = new THttpMaster(this);
  THttpFileFilter* Frame = new THttpFileFilter(this);
  THttpInput* FullName = new THttpInput(this);
  THttpInput* Email = new THttpInput(this);
  THttpInput* Comment = new THttpInput(this);
  THttpSelect* Country = new THttpSelect(this);
  THttpSelect* Languages = new THttpSelect(this);

  explicit TRegisterModule(TComponent* AOwner) : TDataModule(AOwner) {
    Engine->OnExecRequest = [this](TObject*) { Page->Put(); };
    Engine->AutoContentType = "text/html; charset=utf-8";
    Engine->NoCache = true;
    Page->Title = "Orvanta registration";
    Page->Colors()->BackGround = RGB(0xF4, 0xF1, 0xE8);
    Page->Colors()->Text = RGB(0x20, 0x20, 0x30);
    // The template: an empty file name means the program's own name with ".htm", read from
    // the program's folder.
    Page->OnHtmlBody = [this] { Frame->Put(); };
    Frame->SetName("Frame");
    Frame->OnHttpEntry = [this](const std::string& Entry, bool& Handled) {
      PutEntry(Entry, Handled);
    };

    for (THttpInput* Input : {FullName, Email, Comment}) {
      Input->AutoRemember = true;
      Input->Cols = 40;
    }
    FullName->SetName("fullname");
    FullName->MaxLength = 60;
    Email->SetName("email");
    Comment->SetName("comment");
    Comment->Rows = 4;

    Country->SetName("country");
    Country->AutoRemember = true;
    Country->Items()->SetText(
        "DE|Germany\nFR|France\nIT|Italy\nNL|Netherlands\nGB|United Kingdom\n");
    Country->Selection = "FR|France";
    Languages->SetName("languages");
    Languages->AutoRemember = true;
    Languages->MultipleChoice = true;
    Languages->NumberShown = 5;
    Languages->Items()->SetText("en|English\nfr|French\nde|German\nnl|Dutch\nit|Italian\n");
  }

 private:
  // Fills the template's entries; others (SCRIPT_NAME, DATE, TIME) the filter resolves.
  void PutEntry(const std::string& Entry, bool& Handled) {
    if (Entry == "NAME")
      FullName->Put();
    else if (Entry == "EMAIL")
      Email->Put();
    else if (Entry == "COMMENT")
      Comment->Put();
    else if (Entry == "COUNTRY")
      Country->Put();
    else if (Entry == "LANGUAGES")
      Languages->Put();
    else if (Entry == "SUMMARY")
      PutSummary();
    else
      Handled = false;
  }

  // What arrived, escaped: the visitor's text never becomes markup.
  void PutSummary() {
    if (FormVar("send").empty()) return;
    PutLine("<H2>Thank you, " + EncodeSpecChar(FullName->Get()) + "</H2>");
    PutLine("<P ID=\"summary\">We will write to " + EncodeSpecChar(Email->Get()) + " in " +
            EncodeSpecChar(Country->Get()) +
            "; languages: " + EncodeSpecChar(Languages->GetStringList()->CommaText()) + ".</P>");
  }
};

// Served as a CGI or FastCGI program, or as a shared object by the ISAPI or NSAPI host.
ORVANTA_APPLICATION(TRegisterModule);
