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

int main(int argc, char* argv[]) {
  Application->Initialize(argc, argv);
  auto* Module = Application->CreateForm<TDataModule>();
  // Session files go to "sessions" beside the program.
  TCGIStdEngine::CreateEngine(Module, {.OnExecRequest = CountVisit,
                                       .AutoContentType = "text/html; charset=utf-8",
                                       .SessionName = "OrvantaVisit",
                                       .TempDir = "sessions",
                                       .NoCache = true,
                                       .AutoTerminate = true});
  Application->Run();
}
