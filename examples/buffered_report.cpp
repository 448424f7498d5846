// A page collected in memory and sent at the end with its content length, so the browser
// knows how much is coming (and a keep-alive connection can be reused).
#include <orvanta/Orvanta.hpp>

using namespace Orvanta;

namespace {
void WriteReport(TObject* Sender) {
  auto* Engine = static_cast<THttpEngine*>(Sender);
  int Rows = StrToIntDef(Engine->FormVar("rows", "20"), 20);
  if (Rows < 1 || Rows > 1000) Rows = 20;
  Engine->PutLine("<HTML><HEAD><TITLE>Orvanta buffered report</TITLE></HEAD><BODY>");
  Engine->PutLine("<H1>Squares and cubes</H1>");
  Engine->PutLine("<P>Generated " + DateTimeToStr(Now()) + "; sent with a content length.</P>");
  Engine->PutLine("<TABLE BORDER=1><TR><TH>n</TH><TH>n&#178;</TH><TH>n&#179;</TH></TR>");
  for (long N = 1; N <= Rows; ++N)
    Engine->PutLine("<TR><TD>" + IntToStr(N) + "</TD><TD>" + IntToStr(N * N) + "</TD><TD>" +
                    IntToStr(N * N * N) + "</TD></TR>");
  Engine->PutLine("</TABLE>");
  Engine->PutLine("<P><A HREF=\"?rows=" + IntToStr(Rows * 2 > 1000 ? 1000 : Rows * 2) +
                  "\">Twice as many rows</A></P></BODY></HTML>");
}
}  // namespace

class TReportModule : public TDataModule {
 public:
  TGeneralHttpEngine* Engine = new TGeneralHttpEngine(this);
  explicit TReportModule(TComponent* AOwner) : TDataModule(AOwner) {
    Engine->OnExecRequest = WriteReport;
    Engine->AutoContentType = "text/html; charset=utf-8";
    Engine->BufferedOutput = true;
  }
};

// Served as a CGI or FastCGI program, or as a shared object by the ISAPI or NSAPI host.
ORVANTA_APPLICATION(TReportModule);
