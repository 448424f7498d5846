// Counts a visitor's requests in a session, and lets the visitor end the session.
#include <orvanta/Orvanta.hpp>

using namespace Orvanta;

namespace {
void CountVisit(TObject*) {
  // The session cookie is a header: start the session before writing the page.
  StartSession(Now() + 20.0 / (24 * 60));  // twenty minutes from now, renewed on every visit
  if (FormVar("action") == "end") {
    StopSession();
    PutLine("<HTML><BODY><H1>Session ended</H1>");
    PutLine("<P><A HREF=\"" + EncodeSpecChar(ScriptName()) + "\">Start again</A></P>");
    PutLine("</BODY></HTML>");
    return;
  }
  const int Visits = StrToIntDef(SessionVar("visits", "0"), 0) + 1;
  SetSessionVar("visits", IntToStr(Visits));
  if (Visits == 1) SetSessionVar("first", DateTimeToStr(Now()));

  PutLine("<HTML><HEAD><TITLE>Orvanta visit counter</TITLE></HEAD><BODY>");
  PutLine("<H1>Visit number " + IntToStr(Visits) + "</H1>");
  PutLine("<P>Your first visit in this session: " + EncodeSpecChar(SessionVar("first")) + "</P>");
  PutLine("<P>This session ends " + DateTimeToStr(SessionTimeout()) + " unless you come back.</P>");
  StartForm(EncodeSpecChar(ScriptName()));
  SubmitButton("again", "Count again");
  PutLine("</FORM>");
  // A POST's form data is its body: the action goes there, not into the form's address.
  StartForm(EncodeSpecChar(ScriptName()));
  PutLine("<INPUT TYPE=HIDDEN NAME=\"action\" VALUE=\"end\">");
  SubmitButton("stop", "End the session");
  EndForm();
  PutLine("</BODY></HTML>");
}
}  // namespace

class TVisitCounter : public TDataModule {
 public:
  TGeneralHttpEngine* Engine = new TGeneralHttpEngine(this);
  explicit TVisitCounter(TComponent* AOwner) : TDataModule(AOwner) {
    Engine->OnExecRequest = CountVisit;
    Engine->AutoContentType = "text/html; charset=utf-8";
    Engine->SessionName = "OrvantaVisit";
    Engine->TempDir = "sessions";  // session files beside the program (or shared object)
    Engine->NoCache = true;
  }
};

// Served as a CGI or FastCGI program, or as a shared object by the ISAPI or NSAPI host.
ORVANTA_APPLICATION(TVisitCounter);
