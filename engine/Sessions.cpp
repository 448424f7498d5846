// Sessions: named variables of one visitor kept in a file on the server. The browser holds
// only a cookie naming the file; the file's modification time is the session's expiry, so
// expired sessions are found by a directory scan without opening any file.
//
// Each new file name carries 128 random bits besides the visitor's address and the second of
// the day, and is created exclusively, so two visitors never share a file and a name cannot
// be guessed. The file stays locked (an advisory exclusive lock) from StartSession to the end
// of SaveSession, so overlapping requests of one visitor take turns instead of overwriting
// each other's variables; a request waits for its turn up to SessionLockTimeout.
//
// Session files are never opened through a symbolic link, so a link planted in the folder
// under a session's name cannot make a request read, write, date or lock a file elsewhere.
#include <fcntl.h>

#include <cctype>
#include <cerrno>
#include <cmath>

#include "../platform/Files.hpp"
#include "../platform/Process.hpp"
#include "../platform/Time.hpp"
#include "HttpEng.hpp"
#include "RequestContext.hpp"
#include "TempFolder.hpp"

namespace Orvanta {

namespace {
// The session of the request running on the calling thread.
TSessionState& State() {
  return CurrentRequest().Session;
}
// Keys the stored forms depend on: session files and cookies written by earlier requests
// must still read back.
constexpr int FileLineKey = 3851;
constexpr int CookieKey = 917;
// A failed write of a session file is retried this often, this far apart; a clash of new
// names draws a new name this often.
constexpr int Attempts = 11;
constexpr unsigned PauseMilliseconds = 100;
const char* const Extension = ".Session";
// A new file is made under its final name with this ending, locked and dated there, and only
// then given its final name: the clean-up never takes a file under this name for an expired
// session, so it cannot delete a session in the moment before its creator holds it.
const char* const NewEnding = ".Creating";
// A file left under a new name (its creator died before naming it) is removed this long
// after its date; a creator is done with the name within moments of dating it.
constexpr double AbandonedAfterSeconds = 3600;
// The date of this file in the session folder is the last clean-up scan. Its name does not
// contain the session extension, so neither a cookie nor the scan takes it for a session.
const char* const CleanupMarker = "Sessions.Cleanup";

bool EndsWith(const std::string& S, const std::string& Ending) {
  return S.size() >= Ending.size() &&
         S.compare(S.size() - Ending.size(), Ending.size(), Ending) == 0;
}

// A cookie may hold any bytes: only a plain session file name is accepted, so it can never
// name a file outside the session folder.
bool IsSessionFileName(const std::string& Name) {
  if (Name.empty() || Name.size() > 255 || Name[0] == '.') return false;
  if (Name.find_first_of(std::string("/\\\0", 3)) != std::string::npos) return false;
  return Name.size() > std::char_traits<char>::length(Extension) && EndsWith(Name, Extension);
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
  Platform::CloseFile(State().Lock);
  State().Lock = -1;
}

enum class LockResult { Locked, Gone, Busy };

// Takes the exclusive lock of an existing session file, waiting up to TimeoutMilliseconds
// while another request holds it. Gone: the name no longer names a session file (deleted as
// expired, or not a plain file), the file was deleted while we waited, or it has expired.
LockResult LockSessionFile(const std::string& FileName, int TimeoutMilliseconds) {
  const int Fd = Platform::OpenFile(FileName, O_RDWR | O_NOFOLLOW);
  if (Fd < 0) return errno == ENOENT || errno == ELOOP ? LockResult::Gone : LockResult::Busy;
  if (!Platform::LockFileWithin(Fd, true, TimeoutMilliseconds)) {
    Platform::CloseFile(Fd);
    return LockResult::Busy;
  }
  if (!Platform::IsSameFile(Fd, FileName)) {
    Platform::CloseFile(Fd);
    return LockResult::Gone;  // deleted or replaced while we waited
  }
  // Expired, but not yet met by a clean-up scan (they run once per interval): the session is
  // over all the same, and its file goes now.
  double Expiry = 0;
  if (Platform::GetFileTime(Fd, Expiry) && Expiry < Platform::NowUnixSeconds()) {
    Platform::DeleteFile(FileName);
    Platform::CloseFile(Fd);
    return LockResult::Gone;
  }
  State().Lock = Fd;
  return LockResult::Locked;
}

// Creates a new, empty session file exclusively and keeps it locked; a clash of names (never
// expected with 128 random bits) draws a new name. The file is locked and dated before it
// takes its final name, so from the moment any other process can see it as a session it is
// held and not expired.
bool CreateSessionFile(const std::string& Folder, const std::string& Address, TDateTime Expires) {
  for (int Attempt = 0; Attempt < Attempts; ++Attempt) {
    std::string FileName = Folder + "/" + NewSessionFileName(Address);
    const std::string NewName = FileName + NewEnding;
    const int Fd = Platform::OpenFile(NewName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (Fd < 0) {
      if (errno == EEXIST) continue;
      Log("Can not create session file " + NewName);
      return false;
    }
    Platform::TryLockFile(Fd, true);  // new and unnamed to others: always granted
    Platform::SetFileTime(Fd, DateTimeToUnix(Expires));
    Platform::NewNameResult Named = Platform::MoveToNewName(NewName, FileName);
    for (int Clash = 1; Clash < Attempts && Named == Platform::NewNameResult::Exists; ++Clash) {
      FileName = Folder + "/" + NewSessionFileName(Address);
      Named = Platform::MoveToNewName(NewName, FileName);
    }
    if (Named != Platform::NewNameResult::Named) {
      Log("Can not name session file " + FileName);
      Platform::DeleteFile(NewName);
      Platform::CloseFile(Fd);
      return false;
    }
    State().FileName = FileName;
    State().Lock = Fd;
    return true;
  }
  return false;
}

TStringList& Variables() {
  if (!State().Vars) State().Vars = std::make_unique<TStringList>();
  return *State().Vars;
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
  State().Cookie = std::make_unique<THttpCookie>(nullptr);  // per request, not shared
  State().Cookie->CookieName = SessionName;
  State().Cookie->Coded = true;
  State().Cookie->CodeKey = CookieKey;
  // The session's name is nothing for the page's scripts, nor for requests other sites start.
  State().Cookie->HttpOnly = true;
  State().Cookie->SameSite = "Lax";
}

void THttpEngine::CreateSessionFileName() {
  if (!State().Cookie) CreateSessionCookie();
  const std::string Folder = RequestFilesFolder(TempDir);
  const std::string FromCookie = ExtractFileName(State().Cookie->ReadCookie(""));
  if (IsSessionFileName(FromCookie) && Platform::RegularFileExists(Folder + "/" + FromCookie))
    State().FileName = Folder + "/" + FromCookie;
  else
    State().FileName = Folder + "/" + NewSessionFileName(GetRemoteAddr());
}

void THttpEngine::StartSession(TDateTime Expires) {
  ReleaseSessionLock();  // a second start in one request reopens
  State().Expires = Expires;
  CreateSessionFileName();
  if (SessionName.empty()) throw Exception("No valid Session name");
  CleanupSessions();

  bool Locked = false;
  if (Platform::RegularFileExists(State().FileName)) {
    switch (LockSessionFile(State().FileName, SessionLockTimeout)) {
      case LockResult::Locked:
        Locked = true;
        break;
      case LockResult::Gone:
        break;
      case LockResult::Busy:
        // The request goes on without the variables and will not save them.
        Log("Session file busy: " + State().FileName);
        if (Platform::RegularFileExists(State().FileName)) return;
        break;
    }
  }
  if (!Locked) {
    // A new session, or the old one expired and was deleted: a new file and a new cookie.
    const std::string Folder = ExcludeTrailingPathDelimiter(ExtractFilePath(State().FileName));
    if (!CreateSessionFile(Folder, GetRemoteAddr(), Expires)) {
      State().FileName.clear();
      return;
    }
    State().Cookie->SetCookie(ExtractFileName(State().FileName), Now());
  }
  SetSessionTimeout(Expires);

  std::string Content;
  if (!Platform::ReadWholeFile(State().Lock, Content)) {
    Log("Can not read session file " + State().FileName);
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
  if (!State().FileName.empty() && State().Lock >= 0) {
    std::string Content;
    if (State().Vars)
      for (int I = 0; I < State().Vars->Count(); ++I)
        Content += URLEncode(Scramble(State().Vars->Strings(I), FileLineKey)) + "\r\n";
    bool Written = false;
    for (int Attempt = 0; Attempt < Attempts && !Written; ++Attempt) {
      if (Attempt > 0) Platform::SleepMilliseconds(PauseMilliseconds);
      Written = Platform::ReplaceFileContent(State().Lock, Content);
    }
    if (!Written) Log("Can not write session file " + State().FileName);
    // Writing moved the file's date: put the expiry back.
    SetSessionTimeout(State().Expires);
  }
  ReleaseSessionLock();
  State().Cookie.reset();
  State().Vars.reset();
}

void THttpEngine::SetSessionTimeout(TDateTime Expires) {
  if (State().Lock >= 0) {
    Platform::SetFileTime(State().Lock, DateTimeToUnix(Expires));
  } else if (!State().FileName.empty()) {
    const int Fd = Platform::OpenFile(State().FileName, O_RDONLY | O_NOFOLLOW);
    if (Fd < 0) return;
    Platform::SetFileTime(Fd, DateTimeToUnix(Expires));
    Platform::CloseFile(Fd);
  }
}

TDateTime THttpEngine::SessionTimeout() {
  CleanupSessions();
  if (State().FileName.empty() || !Platform::RegularFileExists(State().FileName)) return 0;
  return FileDate(State().FileName);
}

// Listing the folder costs a status call per file, so with thousands of sessions the scan
// runs once per interval across all processes, not on every request.
void THttpEngine::CleanupSessions() {
  const std::string Folder = State().FileName.empty()
                                 ? RequestFilesFolder(TempDir)
                                 : ExcludeTrailingPathDelimiter(ExtractFilePath(State().FileName));
  if (SessionCleanupInterval > 0 &&
      !Platform::ClaimPeriodicTurn(Folder + "/" + CleanupMarker, SessionCleanupInterval))
    return;
  const double Current = Platform::NowUnixSeconds();
  const std::string Abandoned = std::string(Extension) + NewEnding;
  for (const Platform::DirEntry& Entry :
       Platform::ListDirectory(Folder, std::string("*") + Extension + "*", false)) {
    // Sessions expire at their date; files left under a new name well after it.
    double Before;
    if (IsSessionFileName(Entry.Name))
      Before = Current;
    else if (EndsWith(Entry.Name, Abandoned))
      Before = Current - AbandonedAfterSeconds;
    else
      continue;
    if (Entry.IsDirectory || Entry.ModifiedUnixSeconds >= Before) continue;
    const std::string FileName = Folder + "/" + Entry.Name;
    // A file another request holds is in use, whatever its date says.
    const int Fd = Platform::OpenFile(FileName, O_RDWR | O_NOFOLLOW);
    if (Fd < 0) continue;
    double Modified = 0;
    if (Platform::TryLockFile(Fd, true) && Platform::IsSameFile(Fd, FileName) &&
        Platform::GetFileTime(Fd, Modified) && Modified < Before)
      Platform::DeleteFile(FileName);
    Platform::CloseFile(Fd);
  }
}

void THttpEngine::StopSession() {
  if (!State().FileName.empty()) Platform::DeleteFile(State().FileName);
  ReleaseSessionLock();
  State().FileName.clear();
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
