// Unit HSmtp: TSmtpSendMail, one mail message over SMTP in a single blocking call.
//
// The header is a template of lines with place holders (%MAILFROM%, %MAILTO%, %MAILCC%,
// %SUBJECT%, ...) filled from the properties; the body lines may hold place holders of the same
// form, handed to OnBodyEntry so that the application can insert text there with Put; files
// named in Attachments go out as Base64 parts of a MIME multipart message. SendMail pumps the
// calling thread's event loop while it waits, so the socket notifications keep arriving.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "../framework/Strings.hpp"
#include "HSockets.hpp"
#include "SmtpText.hpp"

namespace Orvanta {

using TBodyEntryEvent = std::function<void(const std::string& EntryName)>;

// The boundary between the parts of a mail with attachments.
constexpr const char* SmtpBoundary = "64fd12hzzZ146r703k319Ap";

class TSmtpSendMail : public TTCPClient {
 public:
  explicit TSmtpSendMail(TComponent* AOwner);
  ~TSmtpSendMail() override;

  // Address lists: entries separated by "," (or ";"), each a bare address or a display name
  // followed by the address in "<" ">". MailBCC recipients get the mail but appear in no
  // header. CR and LF in these and in MailSubject are sent as blanks.
  std::string MailFrom;
  std::string MailTo;
  std::string MailCC;
  std::string MailBCC;
  std::string MailSubject;
  TStringList* MailBody() const { return FMailBody; }
  void SetMailBody(const TStrings& Value) { FMailBody->Assign(&Value); }
  TStringList* MailHeader() const { return FMailHeader; }
  void SetMailHeader(const TStrings& Value) { FMailHeader->Assign(&Value); }
  // One file per line; "Shown name <path>" sends the file at path under the shown name.
  TStringList* Attachments() const { return FAttachments; }
  void SetAttachments(const TStrings& Value) { FAttachments->Assign(&Value); }
  TBodyEntryEvent OnBodyEntry;
  int ReplyCode = -1;     // code of the last server reply, -1 if none
  std::string ReplyText;  // the last reply, all its lines, or "SendMessage timeout"

  // Sends the mail; Timeout in seconds for the whole dialogue. True when the server took the
  // message and the QUIT. A failed step leaves ReplyCode/ReplyText and LastError telling why.
  // An attachment that cannot be opened raises EFOpenError.
  bool SendMail(int Timeout);
  int GetLastError() const { return LastError; }
  // The socket error's text when there is one, else the last reply.
  std::string GetErrorDescr() const;
  // Result := Text with the first occurrence of Token (matched ignoring case) replaced by
  // Value; Text itself when Token does not occur.
  void ReplaceToken(const std::string& Text, const std::string& Token, std::string& Result,
                    const std::string& Value);
  // Append to the calling thread's body text (what OnBodyEntry handlers call).
  virtual void Put(const std::string& S);
  virtual void WriteString(const std::string& S);

  // The steps of SendMail, each true when its reply was the expected one.
  bool Login();
  bool SendFrom();
  bool SendTo();
  bool SendData();
  bool SendBody();
  bool SendQuit();
  // Hands the body's place holders to OnBodyEntry and sends the resulting text.
  void PutString(const std::string& S);
  // Sends a file as Base64 in lines of 60 characters.
  void WriteFile(const std::string& FileName);
  // Reads one whole reply (up to its last line) into ReplyText and ReplyCode, within the
  // deadline, pumping the event loop while it waits.
  void GetResponse();

 private:
  void Command(const std::string& Line);
  // Sends text of the DATA phase with its line ends and leading dots made safe. The pieces
  // collect into large writes: many small ones would each wait for the last to be
  // acknowledged.
  void WriteData(const std::string& Text);
  bool DeadlinePassed() const;
  TStringList* FMailBody;
  TStringList* FMailHeader;
  TStringList* FAttachments;
  std::chrono::steady_clock::time_point FDeadline;
  std::string FReceived;  // bytes of the server's replies not yet taken
  TSmtpDataEncoder FData;
  std::string FDataOut;  // encoded DATA text not yet written
};

}  // namespace Orvanta
