// Uploads a file and shows its name, type and size. The file arrives in a temporary file that
// the engine deletes when the request ends; copy it elsewhere to keep it.
#include <orvanta/Orvanta.hpp>

using namespace Orvanta;

namespace {
void HandleUpload(TObject*) {
  PutLine("<HTML><HEAD><TITLE>Orvanta upload</TITLE></HEAD><BODY><H1>Upload a file</H1>");
  PutLine("<FORM METHOD=\"POST\" ENCTYPE=\"multipart/form-data\" ACTION=\"" +
          EncodeSpecChar(ScriptName()) + "\">");
  PutLine("<INPUT TYPE=FILE NAME=\"file\"> Note: <INPUT NAME=\"note\">");
  SubmitButton("send", "Upload");
  EndForm();

  const std::string TempName = FormVar("file_FILENAME");
  if (!TempName.empty()) {
    int64_t Size = -1;
    try {
      TFileStream Uploaded(TempName, fmOpenRead | fmShareDenyNone);
      Size = Uploaded.Size();
    } catch (const EFOpenError&) {
    }
    PutLine("<H2>Received</H2><TABLE BORDER=1>");
    PutLine("<TR><TD>File name</TD><TD>" + EncodeSpecChar(FormVar("file")) + "</TD></TR>");
    PutLine("<TR><TD>Type</TD><TD>" + EncodeSpecChar(FormVar("file_CONTENT_TYPE")) + "</TD></TR>");
    PutLine("<TR><TD>Size</TD><TD>" + IntToStr(Size) + " bytes</TD></TR>");
    PutLine("<TR><TD>Note</TD><TD>" + EncodeSpecChar(FormVar("note")) + "</TD></TR>");
    PutLine("</TABLE>");
  }
  PutLine("</BODY></HTML>");
}
}  // namespace

class TUploadModule : public TDataModule {
 public:
  TGeneralHttpEngine* Engine = new TGeneralHttpEngine(this);
  explicit TUploadModule(TComponent* AOwner) : TDataModule(AOwner) {
    Engine->OnExecRequest = HandleUpload;
    Engine->AutoContentType = "text/html; charset=utf-8";
    Engine->AutoReadLimit = 20 * 1024 * 1024;  // bodies of up to 20 MB are read
    Engine->TempDir = "uploads";               // beside the program (or shared object)
  }
};

// Served as a CGI or FastCGI program, or as a shared object by the ISAPI or NSAPI host.
ORVANTA_APPLICATION(TUploadModule);
