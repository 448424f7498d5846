#include "HSmtp.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "framework/Forms.hpp"
#include "framework/Streams.hpp"
#include "framework/SysUtils.hpp"

namespace Orvanta {

namespace {

using Clock = std::chrono::steady_clock;

// The body text collects here, one buffer per thread, shared by the thread's mail components.
thread_local std::string BodyText;

// A server that never ends its reply is cut off here rather than filling memory.
constexpr size_t MaxReplySize = 64 * 1024;

// Encoded DATA text is written in pieces of at least this size: small enough that the server
// is already reading while the rest is encoded.
constexpr size_t DataWriteSize = 16 * 1024;

// Bytes of an attachment read at a time: a whole number of 60-character Base64 lines.
constexpr int64_t FileChunk = 45 * 256;

bool Holds(const std::string& UpperText, const char* Token) {
  return UpperText.find(Token) != std::string::npos;
}

// Replaces the first occurrence of each token (ignoring case) in Text, looking only at the
// template's own text, so that a value that happens to hold a token is sent as it is.
std::string FillTemplate(const std::string& Text,
                         const std::vector<std::pair<std::string, std::string>>& Tokens) {
  const std::string Upper = UpperCase(Text);
  struct Hit {
    size_t Pos, Length;
    const std::string* Value;
  };
  std::vector<Hit> Hits;
  for (const auto& Entry : Tokens) {
    const std::string& Token = Entry.first;
    size_t Pos = Upper.find(Token);
    bool Overlaps = std::any_of(Hits.begin(), Hits.end(), [&](const Hit& H) {
      return Pos < H.Pos + H.Length && H.Pos < Pos + Token.size();
    });
    if (Pos != std::string::npos && !Overlaps) Hits.push_back({Pos, Token.size(), &Entry.second});
  }
  std::sort(Hits.begin(), Hits.end(), [](const Hit& A, const Hit& B) { return A.Pos < B.Pos; });
  std::string Result;
  size_t Done = 0;
  for (const Hit& H : Hits) {
    Result += Text.substr(Done, H.Pos - Done) + *H.Value;
    Done = H.Pos + H.Length;
  }
  return Result + Text.substr(Done);
}

// A file name inside a quoted header parameter: on one line, quotes and backslashes escaped.
std::string QuotedName(const std::string& Name) {
  std::string Quoted = "\"";
  for (char C : SingleLine(Name)) {
    if (C == '"' || C == '\\') Quoted += '\\';
    Quoted += C;
  }
  return Quoted + "\"";
}

bool HoldsBlank(const std::string& S, size_t From, size_t To) {
  return std::any_of(S.begin() + static_cast<std::ptrdiff_t>(From),
                     S.begin() + static_cast<std::ptrdiff_t>(To),
                     [](char C) { return static_cast<unsigned char>(C) <= ' '; });
}

}  // namespace

TSmtpSendMail::TSmtpSendMail(TComponent* AOwner)
    : TTCPClient(AOwner),
      FMailBody(new TStringList),
      FMailHeader(new TStringList),
      FAttachments(new TStringList) {
  RemoteHost = "mail";
  RemotePort = "25";
  for (const char* Line :
       {"From: %MAILFROM%", "To: %MAILTO%", "CC: %MAILCC%", "BCC: %MAILBCC%", "Subject: %SUBJECT% ",
        "Mime-Version: 1.0", "Content-Type: text/plain; charset=iso-8859-1"})
    FMailHeader->Add(Line);
}

TSmtpSendMail::~TSmtpSendMail() {
  delete FMailBody;
  delete FMailHeader;
  delete FAttachments;
}

bool TSmtpSendMail::SendMail(int Timeout) {
  BodyText.clear();
  FDeadline = Clock::now() + std::chrono::seconds(std::max(Timeout, 0));
  if (!Login() || !SendFrom() || !SendTo() || !SendData() || !SendBody()) return false;
  bool Accepted = SendQuit();
  Close();
  return Accepted;
}

std::string TSmtpSendMail::GetErrorDescr() const {
  std::string Text = LastErrorDesc();
  return Text.empty() ? ReplyText : Text;
}

void TSmtpSendMail::ReplaceToken(const std::string& Text, const std::string& Token,
                                 std::string& Result, const std::string& Value) {
  Result = FillTemplate(Text, {{UpperCase(Token), Value}});
}

void TSmtpSendMail::Put(const std::string& S) {
  BodyText += S;
}
void TSmtpSendMail::WriteString(const std::string& S) {
  Put(S);
}

bool TSmtpSendMail::DeadlinePassed() const {
  return Clock::now() >= FDeadline;
}

void TSmtpSendMail::GetResponse() {
  ReplyText.clear();
  ReplyCode = -1;
  LastError = 0;
  while (true) {
    size_t Length = SmtpReplyLength(FReceived);
    if (Length > 0 || FReceived.size() > MaxReplySize) {
      if (Length == 0) Length = FReceived.size();
      ReplyText = FReceived.substr(0, Length);
      FReceived.erase(0, Length);
      break;
    }
    if (DeadlinePassed()) {
      ReplyText = "SendMessage timeout";
      FReceived.clear();
      return;
    }
    if (State != ssConnected) {  // the server closed before it finished its reply
      ReplyText = FReceived.empty() ? "Connection closed" : FReceived;
      FReceived.clear();
      return;
    }
    std::string S;
    Read(S);
    if (!S.empty()) {
      FReceived += S;
      continue;
    }
    auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(FDeadline - Clock::now());
    Platform::WaitMessage(static_cast<int>(std::clamp<int64_t>(Left.count(), 1, 100)));
    Application->ProcessMessages();
  }
  ReplyCode = SmtpReplyCode(ReplyText);
}

void TSmtpSendMail::Command(const std::string& Line) {
  Write(Line + "\r\n");
  GetResponse();
}

bool TSmtpSendMail::Login() {
  // A connection that an earlier, failed SendMail left open would answer out of step.
  if (State != ssClosed) Close();
  LastError = 0;
  FReceived.clear();
  Open();
  auto ConnectLimit = std::min(Clock::now() + std::chrono::seconds(20), FDeadline);
  // A refused or failed connect is reported at once; no need to wait out the window.
  while (State == ssOpen && LastError == 0 && Clock::now() < ConnectLimit) {
    Platform::WaitMessage(100);
    Application->ProcessMessages();
  }
  if (State != ssConnected) return false;
  // Commands and their replies alternate: each command must leave at once, not wait for the
  // acknowledgement of the one before.
  Platform::SetSocketOption(Handle, Platform::TSocketOption::NoDelay, true);
  GetResponse();  // the greeting; its code is not looked at
  std::string Host;
  if (!Platform::LocalHostName(Host, 256)) return false;
  Command("HELO " + Host);
  if (ReplyCode == 250) return true;
  Command("HELO");
  return ReplyCode == 250;
}

bool TSmtpSendMail::SendFrom() {
  Command("MAIL FROM:" + FormatAddressList(MailFrom, false));
  return ReplyCode == 250;
}

bool TSmtpSendMail::SendTo() {
  std::string List = FormatAddressList(MailTo, false) + ",";
  if (!MailCC.empty()) List += FormatAddressList(MailCC, false) + ",";
  if (!MailBCC.empty()) List += FormatAddressList(MailBCC, false) + ",";
  size_t Start = 0;
  for (size_t Comma; (Comma = List.find(',', Start)) != std::string::npos; Start = Comma + 1) {
    std::string Recipient = Trim(List.substr(Start, Comma - Start));
    if (Recipient.empty()) continue;
    Command("RCPT TO:" + Recipient);
    if (ReplyCode != 250 && ReplyCode != 251) return false;
  }
  return true;
}

bool TSmtpSendMail::SendData() {
  Command("DATA");
  return ReplyCode == 354;
}

void TSmtpSendMail::WriteData(const std::string& Text) {
  FData.Encode(Text, FDataOut);
  if (FDataOut.size() < DataWriteSize) return;
  Write(FDataOut);
  FDataOut.clear();
}

bool TSmtpSendMail::SendBody() {
  FData = TSmtpDataEncoder();
  FDataOut.clear();
  const bool HasAttachments = FAttachments->Count() > 0;
  std::string Header;
  std::vector<std::string> PartHeader;
  for (int I = 0; I < FMailHeader->Count(); ++I) {
    const std::string& Line = FMailHeader->Strings(I);
    const std::string Upper = UpperCase(Line);
    if (HasAttachments && Upper.rfind("CONTENT", 0) == 0) {
      PartHeader.push_back(Line);
      continue;
    }
    // Blind copies go out as recipients only: their line would show them to everybody.
    if (Holds(Upper, "%MAILBCC%")) continue;
    if (MailCC.empty() && Holds(Upper, "CC:") && Holds(Upper, "%MAILCC%")) continue;
    Header += Line + "\r\n";
  }
  const std::string Subject = SingleLine(MailSubject);
  WriteData(FillTemplate(Header, {{"%MAILTO%", FormatAddressList(MailTo, true)},
                                  {"%MAILCC%", FormatAddressList(MailCC, true)},
                                  {"%MAILBCC%", FormatAddressList(MailBCC, true)},
                                  {"%MAILFROM%", FormatAddressList(MailFrom, true)},
                                  {"%MAILSUBJECT%", Subject},
                                  {"%SUBJECT%", Subject}}));
  const std::string Delimiter = std::string("--") + SmtpBoundary + "\r\n";
  if (HasAttachments) {
    WriteData("Mime-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"" +
              std::string(SmtpBoundary) +
              "\"\r\n\r\nThis is a multipart message in MIME format\r\n\r\n" + Delimiter);
    for (const std::string& Line : PartHeader) WriteData(Line + "\r\n");
  }
  WriteData("\r\n");
  std::string Body;
  for (int I = 0; I < FMailBody->Count(); ++I) Body += FMailBody->Strings(I) + "\r\n";
  PutString(Body);
  for (int I = 0; I < FAttachments->Count(); ++I) {
    std::string Line = Trim(FAttachments->Strings(I));
    std::string Shown = Line, Path = Line;
    size_t Open = Line.find('<');
    if (Open != std::string::npos && !Line.empty() && Line.back() == '>') {
      Shown = Trim(Line.substr(0, Open));
      Path = Line.substr(Open + 1, Line.size() - Open - 2);
      if (Shown.empty()) Shown = Path;
    }
    const std::string Name = QuotedName(ExtractFileName(Shown));
    WriteData(Delimiter + "Content-Type: application/octet-stream; name=" + Name +
              "\r\nContent-Transfer-Encoding: Base64\r\nContent-Disposition: attachment; "
              "filename=" +
              Name + "\r\n\r\n");
    WriteFile(Path);
    WriteData("\r\n");
  }
  if (HasAttachments) WriteData(std::string("\r\n--") + SmtpBoundary + "--\r\n");
  // The end mark goes out as it is: it is the one line the encoder must never produce.
  Write(FDataOut + FData.Finish() + "\r\n.\r\n");
  FDataOut.clear();
  GetResponse();
  return ReplyCode == 250;
}

bool TSmtpSendMail::SendQuit() {
  Command("QUIT");
  return ReplyCode == 221;
}

void TSmtpSendMail::PutString(const std::string& S) {
  if (!OnBodyEntry) {
    WriteString(S);
  } else {
    size_t Pos = 0;
    while (true) {
      size_t First = S.find('%', Pos);
      if (First == std::string::npos) {
        WriteString(S.substr(Pos));
        break;
      }
      WriteString(S.substr(Pos, First - Pos));
      size_t Second = S.find('%', First + 1);
      // A "%" with blanks (or a line end) before the next one is a plain percent sign.
      if (Second == std::string::npos || HoldsBlank(S, First, Second)) {
        WriteString("%");
        Pos = First + 1;
        continue;
      }
      OnBodyEntry(Trim(S.substr(First + 1, Second - First - 1)));
      Pos = Second + 1;
    }
  }
  WriteData(BodyText);
  BodyText.clear();
}

void TSmtpSendMail::WriteFile(const std::string& FileName) {
  TFileStream File(FileName, fmOpenRead | fmShareDenyNone);
  std::string Chunk(static_cast<size_t>(FileChunk), '\0');
  while (true) {
    int64_t Got = File.Read(Chunk.data(), FileChunk);
    if (Got <= 0) break;
    WriteData(Base64Encode(std::string_view(Chunk.data(), static_cast<size_t>(Got)), 60));
    if (Got < FileChunk) break;
  }
}

}  // namespace Orvanta
