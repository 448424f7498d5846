// A form that posts back to itself and shows what was submitted, with the request's server
// variables. Every text that came from the visitor is escaped before it is written.
#include <orvanta/Orvanta.hpp>

using namespace Orvanta;

class TEchoModule : public TDataModule {
 public:
  TGeneralHttpEngine* Engine = new TGeneralHttpEngine(this);
  explicit TEchoModule(TComponent* AOwner) : TDataModule(AOwner) {
    Engine->OnExecRequest = [this](TObject*) { ShowRequest(); };
    Engine->AutoContentType = "text/html; charset=utf-8";
    Engine->NoCache = true;
  }

  // Everything goes through the general engine, which passes it to the engine serving this
  // request.
  void ShowRequest() {
    const std::string Self = EncodeSpecChar(Engine->GetScriptName());
    Engine->PutLine("<HTML><HEAD><TITLE>Orvanta form echo</TITLE></HEAD><BODY>");
    Engine->PutLine("<H1>Tell us about yourself</H1>");
    Engine->PutLine("<FORM METHOD=\"POST\" ACTION=\"" + Self + "\">");
    Engine->PutLine("Name: <INPUT NAME=\"name\" VALUE=\"" +
                    EncodeSpecChar(Engine->FormVar("name")) + "\"><BR>");
    Engine->PutLine("Comment: <TEXTAREA NAME=\"comment\">" +
                    EncodeSpecChar(Engine->FormVar("comment")) + "</TEXTAREA><BR>");
    Engine->PutLine("<INPUT TYPE=SUBMIT NAME=\"send\" VALUE=\"Send\"></FORM>");

    auto Names = Engine->FormVarNames();
    if (Names->Count() > 0) {
      Engine->PutLine("<H2>You sent</H2><TABLE BORDER=1>");
      for (int I = 0; I < Names->Count(); ++I)
        Engine->PutLine("<TR><TD>" + EncodeSpecChar(Names->Strings(I)) + "</TD><TD>" +
                        EncodeSpecChar(Engine->FormVar(Names->Strings(I))) + "</TD></TR>");
      Engine->PutLine("</TABLE>");
    }

    Engine->PutLine("<H2>Server variables</H2><TABLE BORDER=1>");
    const std::pair<const char*, std::string> Variables[] = {
        {"Server software", Engine->GetServerSoftware()},
        {"Server name", Engine->GetServerName()},
        {"Server port", Engine->GetServerPort()},
        {"Protocol", Engine->GetServerProtocol()},
        {"Gateway interface", Engine->GetGatewayInterface()},
        {"Request method", Engine->GetRequestMethod()},
        {"Script name", Engine->GetScriptName()},
        {"Path info", Engine->GetPathInfo()},
        {"Query string", Engine->GetQueryString()},
        {"Remote address", Engine->GetRemoteAddr()},
        {"Content type", Engine->GetContentType()},
        {"User agent", Engine->GetUserAgent()},
        {"Referer", Engine->GetHttpReferer()}};
    for (const auto& [Label, Value] : Variables)
      Engine->PutLine(std::string("<TR><TD>") + Label + "</TD><TD>" + EncodeSpecChar(Value) +
                      "</TD></TR>");
    Engine->PutLine("</TABLE></BODY></HTML>");
  }
};

// A program under CGI, Win-CGI or FastCGI, a shared object for the ISAPI and NSAPI hosts: the
// general engine serves the request through whichever of them started it.
ORVANTA_APPLICATION(TEchoModule);
