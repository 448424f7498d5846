#include "CgiRequestFile.hpp"

#include <algorithm>
#include <cstring>

#include "../../engine/HttpEng.hpp"
#include "../../platform/Environment.hpp"
#include "../../platform/Files.hpp"
#include "../../platform/Process.hpp"

namespace Orvanta {

namespace {
constexpr size_t CopyBlock = 64 * 1024;
// Client ids are four hexadecimal digits; a clash with a waiting client's files is drawn
// again.
constexpr int IdAttempts = 200;

std::string NewClientId() {
  return IntToHex(static_cast<int64_t>(Platform::OsRandom32() % 65535), 4);
}

// The body's length as the web server states it; 0 when missing or not a plain number.
int64_t StatedContentLength() {
  const std::string Text = GetEnvVar("CONTENT_LENGTH");
  if (Text.empty() || Text.size() > 18) return 0;
  int64_t Length = 0;
  for (char C : Text) {
    if (C < '0' || C > '9') return 0;
    Length = Length * 10 + (C - '0');
  }
  return Length;
}

// An environment string as one line of the request file: a line break inside a value would
// make a line of its own, so it becomes a blank.
std::string AsLine(std::string Entry) {
  std::replace_if(
      Entry.begin(), Entry.end(), [](char C) { return C == '\r' || C == '\n'; }, ' ');
  return Entry + "\r\n";
}

bool WriteContent(int Fd, int BodyFd) {
  std::string Head;
  for (const std::string& Entry : Platform::EnvironmentStrings()) Head += AsLine(Entry);
  Head += std::string(RequestFileMarker) + "\r\n\r\n";
  if (!Platform::WriteAll(Fd, Head.data(), Head.size())) return false;
  int64_t Left = StatedContentLength();
  std::vector<char> Buffer(CopyBlock);
  while (Left > 0) {
    const int64_t N = Platform::ReadFromFile(
        BodyFd, Buffer.data(), static_cast<size_t>(std::min<int64_t>(Left, CopyBlock)));
    if (N <= 0) break;  // the body ended early: the server reads what came
    if (!Platform::WriteAll(Fd, Buffer.data(), static_cast<size_t>(N))) return false;
    Left -= N;
  }
  return true;
}

bool IsLineBreak(char C) {
  return C == '\r' || C == '\n';
}
}  // namespace

bool WriteRequestFile(const TCgiServerNames& Names, int BodyFd, std::string& RequestFile) {
  for (int Attempt = 0; Attempt < IdAttempts; ++Attempt) {
    const std::string Request = Names.RequestFile(NewClientId());
    const std::string Response = TCgiServerNames::ResponseFileFor(Request);
    int Fd = -1, OutFd = -1;
    std::string Error;
    const Platform::CreateResult Made = Platform::CreateNewFile(Request, Fd, Error);
    if (Made == Platform::CreateResult::Exists) continue;
    if (Made == Platform::CreateResult::Failed) {
      Log(Error);
      return false;
    }
    // The response file is made by the client too: while it exists, no other client draws
    // this id, even after the server deleted the request file.
    const Platform::CreateResult OutMade = Platform::CreateNewFile(Response, OutFd, Error);
    if (OutMade != Platform::CreateResult::Created) {
      Platform::CloseFile(Fd);
      Platform::DeleteFile(Request);
      if (OutMade == Platform::CreateResult::Exists) continue;
      Log(Error);
      return false;
    }
    Platform::CloseFile(OutFd);
    const bool Written = WriteContent(Fd, BodyFd);
    Platform::CloseFile(Fd);
    if (!Written) {
      Log(Platform::FileErrorMessage("write", Request, Platform::LastErrorText()));
      Platform::DeleteFile(Request);
      Platform::DeleteFile(Response);
      return false;
    }
    RequestFile = Request;
    return true;
  }
  Log("Can not create a request file: every client id tried is in use");
  return false;
}

bool ParseRequestHead(const std::string& Head, TStringList& Environment, size_t& BodyOffset) {
  std::string Line;
  int Breaks = 0;
  for (size_t I = 0; I < Head.size(); ++I) {
    const char C = Head[I];
    if (IsLineBreak(C)) {
      ++Breaks;
      if (Breaks == 2 && !Line.empty()) {
        Environment.Add(Line);
        Line.clear();
      }
      if (Breaks == 4) {
        BodyOffset = I + 1;
        return true;
      }
      continue;
    }
    Breaks = 0;
    const unsigned char U = static_cast<unsigned char>(C);
    if (U >= 32 && U != 127) Line += C;
  }
  return false;
}

bool ReadRequestHead(int Fd, TStringList& Environment) {
  std::string Head;
  std::vector<char> Buffer(CopyBlock);
  if (Platform::SeekFile(Fd, 0, Platform::SeekOrigin::Start) < 0) return false;
  while (Head.size() < MaxRequestHead) {
    const int64_t N = Platform::ReadFromFile(Fd, Buffer.data(), Buffer.size());
    if (N <= 0) break;
    Head.append(Buffer.data(), static_cast<size_t>(N));
    // Looked for in what came so far; four line breaks may span two reads.
    TStringList Lines;
    size_t BodyOffset = 0;
    if (ParseRequestHead(Head, Lines, BodyOffset)) {
      for (int I = 0; I < Lines.Count(); ++I) Environment.Add(Lines.Strings(I));
      return Platform::SeekFile(Fd, static_cast<int64_t>(BodyOffset),
                                Platform::SeekOrigin::Start) >= 0;
    }
  }
  return false;
}

namespace {
// True when the header lines in Head (up to the blank line) hold a Content-Length.
bool HasContentLength(const std::string& Head) {
  size_t Start = 0;
  while (Start < Head.size()) {
    size_t End = Head.find("\r\n", Start);
    if (End == std::string::npos) End = Head.size();
    const std::string Line = Head.substr(Start, End - Start);
    const size_t Colon = Line.find(':');
    if (Colon != std::string::npos && UpperCase(Trim(Line.substr(0, Colon))) == "CONTENT-LENGTH")
      return true;
    Start = End + 2;
  }
  return false;
}
}  // namespace

bool ReadAnswer(const std::string& ResponseFile, std::string& Answer) {
  int Fd = -1;
  std::string Error;
  if (Platform::OpenExistingFile(ResponseFile, Platform::FileAccess::Read, Fd, Error,
                                 Platform::LinkPolicy::Refuse) != Platform::OpenResult::Opened) {
    Log(Error);
    return false;
  }
  std::string Content;
  const bool Read = Platform::ReadWholeFile(Fd, Content);
  Platform::CloseFile(Fd);
  if (!Read) {
    Log(Platform::FileErrorMessage("read", ResponseFile, Platform::LastErrorText()));
    return false;
  }
  Answer = AnswerFromResponse(std::move(Content));
  return true;
}

std::string AnswerFromResponse(std::string Content) {
  const size_t Blank = Content.find("\r\n\r\n");
  if (Blank == std::string::npos || Blank >= MaxRequestHead ||
      HasContentLength(Content.substr(0, Blank)))
    return Content;
  return Content.substr(0, Blank) +
         "\r\nContent-Length: " + std::to_string(Content.size() - Blank - 4) +
         Content.substr(Blank);
}

}  // namespace Orvanta
