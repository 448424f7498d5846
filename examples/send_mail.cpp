// A contact form that sends what the visitor wrote as a mail. The SMTP server is named by the
// environment variable SMTP_SERVER as "host:port" (set it in the web server's configuration;
// default 127.0.0.1:25), the recipient by MAIL_TO (default webmaster@localhost).
#include <orvanta/HSmtp.hpp>
#include <orvanta/Orvanta.hpp>

using namespace Orvanta;

class TContactModule : public TDataModule {
 public:
  explicit TContactModule(TComponent* AOwner) : TDataModule(AOwner) {}

  static void Answer(TObject* Sender) {
    auto* Engine = static_cast<THttpEngine*>(Sender);
    Engine->PutLine("<HTML><HEAD><TITLE>Contact us</TITLE></HEAD><BODY><H1>Contact us</H1>");
    if (Engine->GetRequestMethod() == "POST")
      Engine->PutLine("<P>" + EncodeSpecChar(Send(*Engine)) + "</P>");
    Engine->PutLine("<FORM METHOD=\"POST\" ACTION=\"" + EncodeSpecChar(Engine->GetScriptName()) +
                    "\">");
    Engine->PutLine("Your address: <INPUT NAME=\"from\"><BR>");
    Engine->PutLine("Subject: <INPUT NAME=\"subject\"><BR>");
    Engine->PutLine("Message: <TEXTAREA NAME=\"message\"></TEXTAREA><BR>");
    Engine->PutLine("<INPUT TYPE=SUBMIT NAME=\"send\" VALUE=\"Send\"></FORM></BODY></HTML>");
  }

  // Sends the posted form; gives the sentence the visitor reads.
  static std::string Send(THttpEngine& Engine) {
    TSmtpSendMail Mail(nullptr);
    std::string Server = GetEnvVar("SMTP_SERVER");
    if (Server.empty()) Server = "127.0.0.1:25";
    Mail.RemoteHost = Server.substr(0, Server.find(':'));
    if (Server.find(':') != std::string::npos)
      Mail.RemotePort = Server.substr(Server.find(':') + 1);
    std::string To = GetEnvVar("MAIL_TO");
    Mail.MailTo = To.empty() ? "webmaster@localhost" : To;
    // The visitor's texts go in as they are: the component keeps each on its line and makes
    // the body safe for the DATA phase.
    Mail.MailFrom = Engine.FormVar("from");
    Mail.MailSubject = Engine.FormVar("subject");
    Mail.MailBody()->SetText(Engine.FormVar("message"));
    if (Mail.SendMail(30)) return "Thank you, your message was sent.";
    return "Sorry, the message could not be sent: " + Mail.GetErrorDescr();
  }
};

int main(int argc, char* argv[]) {
  Application->Initialize(argc, argv);
  auto* Module = Application->CreateForm<TContactModule>();
  TCGIStdEngine::CreateEngine(Module, {.OnExecRequest = TContactModule::Answer,
                                       .AutoContentType = "text/html; charset=utf-8",
                                       .NoCache = true,
                                       .AutoTerminate = true});
  Application->Run();
}
