// Sessions: named variables of one visitor kept in a file on the server. The browser holds
// only a cookie naming the file; the file's modification time is the session's expiry, so
// expired sessions are found by a directory scan without opening any file.
//
// Each new file name carries 128 random bits besides the visitor's address and the second of
// the day, and is created exclusively, so two visitors never share a file and a name cannot
// be guessed. The file stays locked (an advisory exclusive lock) from StartSession to the end
// of SaveSession, so overlapping requests of one visitor take turns instead of overwriting
// each other's variables.
#include <fcntl.h>

#include <cctype>
#include <cerrno>
#include <cmath>

#include "../platform/Files.hpp"
#include "../platform/Process.hpp"
#include "../platform/Time.hpp"
#include "HttpEng.hpp"
#include "RequestState.hpp"
#include "TempFolder.hpp"

namespace Orvanta {

namespace RequestState {
thread_local std::unique_ptr<THttpCookie> SessionCookie;
thread_local std::unique_ptr<TStringList> SessionVars;
thread_local std::string SessionFileName;
thread_local TDateTime SessionExpires = 0;
thread_local int SessionLock = -1;
}  // namespace RequestState

using namespace RequestState;

namespace {
// Keys the stored forms depend on: session files and cookies written by earlier requests
// must still read back.
constexpr int FileLineKey = 3851;
constexpr int CookieKey = 917;
// A busy session file is retried this often, this far apart.
constexpr int Attempts = 11;
constexpr unsigned PauseMilliseconds = 100;
const char* const Extension = ".Session";

// A cookie may hold any bytes: only a plain session file name is accepted, so it can never
// name a file outside the session folder.
bool IsSessionFileName(const std::string& Name) {
  if (Name.empty() || Name.size() > 255 || Name[0] == '.') return false;
  if (Name.find_first_of(std::string("/\\\0", 3)) != std::string::npos) return false;
  const size_t ExtLength = std::char_traits<char>::length(Extension);
  return Name.size() > ExtLength &&
         Name.compare(Name.size() - ExtLength, ExtLength, Extension) == 0;
}

// The client's address as it may appear in a file name.
std::string AddressPart(const std::string& Address) {
  std::string Part;
  for (char C : Address)
    Part +=
        (std::isalnum(static_cast<unsigned char>(C)) || C == '.' || C == ':' || C == '-') ? C : '_';
  return Part.empty() ? "unknown" : Part;
}

// Address, "_", the second of the day, "_", 128 random bits in hex, ".Session".
std::string NewSessionFileName(const std::string& Address) {
  const TDateTime Current = Now();
  const long Seconds = static_cast<long>((Current - std::floor(Current)) * 86400.0);
  unsigned char Random[16];
  Platform::OsRandomBytes(Random, sizeof Random);
  std::string Hex;
  for (unsigned char B : Random) Hex += IntToHex(B, 2);
  return AddressPart(Address) + "_" + IntToStr(Seconds) + "_" + Hex + Extension;
}

void ReleaseSessionLock() {
  Platform::CloseFile(SessionLock);
  SessionLock = -1;
}

enum class LockResult { Locked, Gone, Busy };

// Takes the exclusive lock of an existing session file, retrying while another request holds
// it. Gone: the file was deleted (expired) before the lock was had.
LockResult LockSessionFile(const std::string& FileName) {
  for (int Attempt = 0; Attempt < Attempts; ++Attempt) {
    if (Attempt > 0) Platform::SleepMilliseconds(PauseMilliseconds);
    const int Fd = Platform::OpenFile(FileName, O_RDWR);
    if (Fd < 0) return errno == ENOENT ? LockResult::Gone : LockResult::Busy;
    if (Platform::TryLockFile(Fd, true)) {
      if (Platform::IsSameFile(Fd, FileName)) {
        SessionLock = Fd;
        return LockResult::Locked;
      }
      Platform::CloseFile(Fd);
      return LockResult::Gone;  // deleted or replaced while we waited
    }
    Platform::CloseFile(Fd);
  }
  return LockResult::Busy;
}

// Creates a new, empty session file exclusively and keeps it locked; a clash of names (never
// expected with 128 random bits) draws a new name.
bool CreateSessionFile(const std::string& Folder, const std::string& Address, TDateTime Expires) {
  for (int Attempt = 0; Attempt < Attempts; ++Attempt) {
    const std::string FileName = Folder + "/" + NewSessionFileName(Address);
    const int Fd = Platform::OpenFile(FileName, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (Fd < 0) {
      if (errno == EEXIST) continue;
      Log("Can not create session file " + FileName);
      return false;
    }
    Platform::TryLockFile(Fd, true);  // new and unnamed to others: always granted
    // Dated at once, so that another request's clean-up never sees it expired.
    Platform::SetFileTime(Fd, DateTimeToUnix(Expires));
    SessionFileName = FileName;
    SessionLock = Fd;
    return true;
  }
  return false;
}

TStringList& Variables() {
  if (!SessionVars) SessionVars = std::make_unique<TStringList>();
  return *SessionVars;
}

// Position of the line "Name=..." (name ignoring case), -1 when there is none.
int FindVariable(const std::string& Name) {
  const std::string Prefix = UpperCase(Name) + "=";
  TStringList& Vars = Variables();
  for (int I = 0; I < Vars.Count(); ++I) {
    const std::string& Line = Vars.Strings(I);
    if (Line.size() >= Prefix.size() && UpperCase(Line.substr(0, Prefix.size())) == Prefix)
      return I;
  }
  return -1;
}
}  // namespace

void THttpEngine::CreateSessionCookie() {
  SessionCookie = std::make_unique<THttpCookie>(nullptr);  // per request, not shared
  SessionCookie->CookieName = SessionName;
  SessionCookie->Coded = true;
  SessionCookie->CodeKey = CookieKey;
}

void THttpEngine::CreateSessionFileName() {
  if (!SessionCookie) CreateSessionCookie();
  const std::string Folder = RequestFilesFolder(TempDir);
  const std::string FromCookie = ExtractFileName(SessionCookie->ReadCookie(""));
  if (IsSessionFileName(FromCookie) && Platform::FileExists(Folder + "/" + FromCookie))
    SessionFileName = Folder + "/" + FromCookie;
  else
    SessionFileName = Folder + "/" + NewSessionFileName(GetRemoteAddr());
}

void THttpEngine::StartSession(TDateTime Expires) {
  ReleaseSessionLock();  // a second start in one request reopens
  SessionExpires = Expires;
  CreateSessionFileName();
  if (SessionName.empty()) throw Exception("No valid Session name");
  CleanupSessions();

  bool Locked = false;
  if (Platform::FileExists(SessionFileName)) {
    switch (LockSessionFile(SessionFileName)) {
      case LockResult::Locked:
        Locked = true;
        break;
      case LockResult::Gone:
        break;
      case LockResult::Busy:
        // The request goes on without the variables and will not save them.
        Log("Session file busy: " + SessionFileName);
        break;
    }
    if (!Locked && SessionLock < 0 && Platform::FileExists(SessionFileName)) return;
  }
  if (!Locked) {
    // A new session, or the old one expired and was deleted: a new file and a new cookie.
    const std::string Folder = ExcludeTrailingPathDelimiter(ExtractFilePath(SessionFileName));
    if (!CreateSessionFile(Folder, GetRemoteAddr(), Expires)) {
      SessionFileName.clear();
      return;
    }
    SessionCookie->SetCookie(ExtractFileName(SessionFileName), Now());
  }
  SetSessionTimeout(Expires);

  std::string Content;
  if (!Platform::ReadWholeFile(SessionLock, Content)) {
    Log("Can not read session file " + SessionFileName);
    return;
  }
  TStringList& Vars = Variables();
  size_t Start = 0;
  while (Start < Content.size()) {
    size_t End = Content.find("\r\n", Start);
    if (End == std::string::npos) End = Content.size();
    if (End > Start)
      Vars.Add(UnScramble(URLDecode(Content.substr(Start, End - Start)), FileLineKey));
    Start = End + 2;
  }
}

void THttpEngine::SaveSession() {
  if (!SessionFileName.empty() && SessionLock >= 0) {
    std::string Content;
    if (SessionVars)
      for (int I = 0; I < SessionVars->Count(); ++I)
        Content += URLEncode(Scramble(SessionVars->Strings(I), FileLineKey)) + "\r\n";
    bool Written = false;
    for (int Attempt = 0; Attempt < Attempts && !Written; ++Attempt) {
      if (Attempt > 0) Platform::SleepMilliseconds(PauseMilliseconds);
      Written = Platform::ReplaceFileContent(SessionLock, Content);
    }
    if (!Written) Log("Can not write session file " + SessionFileName);
    // Writing moved the file's date: put the expiry back.
    SetSessionTimeout(SessionExpires);
  }
  ReleaseSessionLock();
  SessionCookie.reset();
  SessionVars.reset();
}

void THttpEngine::SetSessionTimeout(TDateTime Expires) {
  if (SessionLock >= 0)
    Platform::SetFileTime(SessionLock, DateTimeToUnix(Expires));
  else if (!SessionFileName.empty())
    SetFileDate(SessionFileName, Expires);
}

TDateTime THttpEngine::SessionTimeout() {
  CleanupSessions();
  if (SessionFileName.empty() || !Platform::FileExists(SessionFileName)) return 0;
  return FileDate(SessionFileName);
}

void THttpEngine::CleanupSessions() {
  const std::string Folder = SessionFileName.empty()
                                 ? RequestFilesFolder(TempDir)
                                 : ExcludeTrailingPathDelimiter(ExtractFilePath(SessionFileName));
  const double Current = Platform::NowUnixSeconds();
  for (const Platform::DirEntry& Entry : Platform::ListDirectory(Folder, "*.Session", false)) {
    if (Entry.IsDirectory || Entry.ModifiedUnixSeconds >= Current) continue;
    const std::string FileName = Folder + "/" + Entry.Name;
    // A file another request holds is in use, whatever its date says.
    const int Fd = Platform::OpenFile(FileName, O_RDWR);
    if (Fd < 0) continue;
    double Modified = 0;
    if (Platform::TryLockFile(Fd, true) && Platform::IsSameFile(Fd, FileName) &&
        Platform::GetFileTime(FileName, Modified) && Modified < Current)
      Platform::DeleteFile(FileName);
    Platform::CloseFile(Fd);
  }
}

void THttpEngine::StopSession() {
  if (!SessionFileName.empty()) Platform::DeleteFile(SessionFileName);
  ReleaseSessionLock();
  SessionFileName.clear();
}

std::string THttpEngine::SessionVar(const std::string& Name, const std::string& Default) {
  const int Index = FindVariable(Name);
  if (Index < 0) return Default;
  return URLDecode(Variables().Strings(Index).substr(Name.size() + 1));
}

void THttpEngine::SetSessionVar(const std::string& Name, const std::string& Value) {
  const std::string Line = Name + "=" + URLEncode(Value);
  const int Index = FindVariable(Name);
  if (Index >= 0)
    Variables().Put(Index, Line);
  else
    Variables().Add(Line);
}

void THttpEngine::RemoveSessionVar(const std::string& Name) {
  const int Index = FindVariable(Name);
  if (Index >= 0) Variables().Delete(Index);
}

void THttpEngine::RemoveSessionVars() {
  Variables().Clear();
}

std::unique_ptr<TStringList> THttpEngine::SessionVarNames() {
  auto Names = std::make_unique<TStringList>();
  TStringList& Vars = Variables();
  for (int I = 0; I < Vars.Count(); ++I) {
    const std::string& Line = Vars.Strings(I);
    Names->Add(Line.substr(0, Line.find('=')));
  }
  return Names;
}

}  // namespace Orvanta
