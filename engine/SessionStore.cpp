// The file store: a session is a file in one folder. The file's modification time is the
// session's expiry, so expired sessions are found by a directory scan without opening any
// file; its lines are the variables, each scrambled and URL-encoded.
//
// Each new file name carries 128 random bits besides the visitor's address and the second of
// the day, and is created exclusively, so two visitors never share a file and a name cannot
// be guessed. A held session is a file with an advisory exclusive lock, kept from loading to
// saving; a request waits for its turn up to the lock timeout.
//
// Session files are never opened through a symbolic link, so a link planted in the folder
// under a session's name cannot make a request read, write, date or lock a file elsewhere.
#include "SessionStore.hpp"

#include <cctype>
#include <cmath>

#include "../framework/DateTime.hpp"
#include "../framework/Strings.hpp"
#include "../framework/SysUtils.hpp"
#include "../platform/Files.hpp"
#include "../platform/Process.hpp"
#include "../platform/Time.hpp"
#include "HttpEng.hpp"

namespace Orvanta {

namespace {
// The key of the lines' scrambling: session files written by earlier versions must still
// read back.
constexpr int FileLineKey = 3851;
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

// The client's address as it may appear in a name.
std::string AddressPart(const std::string& Address) {
  std::string Part;
  for (char C : Address)
    Part +=
        (std::isalnum(static_cast<unsigned char>(C)) || C == '.' || C == ':' || C == '-') ? C : '_';
  return Part.empty() ? "unknown" : Part;
}

// The open, locked session file.
class TFileLock : public TSessionLock {
 public:
  explicit TFileLock(int Fd) : FFd(Fd) {}
  ~TFileLock() override { Platform::CloseFile(FFd); }
  int Fd() const { return FFd; }

 private:
  int FFd;
};

int FdOf(TSessionLock* Lock) {
  auto* File = dynamic_cast<TFileLock*>(Lock);
  return File != nullptr ? File->Fd() : -1;
}

// Opens an existing session file for reading and writing, never through a link; -1 when
// there is no such plain file or it cannot be opened.
int OpenSessionFile(const std::string& FileName, Platform::OpenResult* Result = nullptr) {
  int Fd = -1;
  std::string Error;
  const Platform::OpenResult Opened = Platform::OpenExistingFile(
      FileName, Platform::FileAccess::ReadWrite, Fd, Error, Platform::LinkPolicy::Refuse);
  if (Result != nullptr) *Result = Opened;
  return Fd;
}
}  // namespace

std::string NewSessionName(const std::string& Address) {
  const TDateTime Current = Now();
  const long Seconds = static_cast<long>((Current - std::floor(Current)) * 86400.0);
  unsigned char Random[16];
  Platform::OsRandomBytes(Random, sizeof Random);
  std::string Hex;
  for (unsigned char B : Random) Hex += IntToHex(B, 2);
  return AddressPart(Address) + "_" + IntToStr(Seconds) + "_" + Hex + Extension;
}

// A cookie may hold any bytes: only a plain session name is accepted, so it can never name a
// file outside the session folder.
bool IsSessionName(const std::string& Name) {
  if (Name.empty() || Name.size() > 255 || Name[0] == '.') return false;
  if (Name.find_first_of(std::string("/\\\0", 3)) != std::string::npos) return false;
  return Name.size() > std::char_traits<char>::length(Extension) && EndsWith(Name, Extension);
}

bool TFileSessionStore::Exists(const std::string& Name) {
  return IsSessionName(Name) && Platform::RegularFileExists(Location(Name));
}

// Takes the exclusive lock of an existing session file, waiting while another request holds
// it. NotFound: the name no longer names a session file (deleted as expired, or not a plain
// file), the file was deleted while we waited, or it has expired.
TSessionLoad TFileSessionStore::LoadAndLock(const std::string& Name, int TimeoutMilliseconds,
                                            TSessionLines& Lines,
                                            std::unique_ptr<TSessionLock>& Lock,
                                            std::string& Message) {
  const std::string FileName = Location(Name);
  Platform::OpenResult Opened;
  const int Fd = OpenSessionFile(FileName, &Opened);
  if (Fd < 0) {
    if (Opened == Platform::OpenResult::Missing) return TSessionLoad::NotFound;
    Message = "Session file busy: " + FileName + ": " + Platform::LastErrorText();
    return TSessionLoad::Busy;
  }
  auto Held = std::make_unique<TFileLock>(Fd);
  if (!Platform::LockFileWithin(Fd, true, TimeoutMilliseconds)) {
    Message = "Session file busy: " + FileName;
    return TSessionLoad::Busy;
  }
  if (!Platform::IsSameFile(Fd, FileName)) return TSessionLoad::NotFound;  // deleted meanwhile
  // Expired, but not yet met by a clean-up scan (they run once per interval): the session is
  // over all the same, and its file goes now.
  double Expires = 0;
  if (Platform::GetFileTime(Fd, Expires) && Expires < Platform::NowUnixSeconds()) {
    Platform::DeleteFile(FileName);
    return TSessionLoad::NotFound;
  }
  std::string Content;
  if (!Platform::ReadWholeFile(Fd, Content)) {
    Message = Platform::FileErrorMessage("read session", FileName, Platform::LastErrorText());
    return TSessionLoad::Busy;
  }
  size_t Start = 0;
  while (Start < Content.size()) {
    size_t End = Content.find("\r\n", Start);
    if (End == std::string::npos) End = Content.size();
    if (End > Start)
      Lines.push_back(UnScramble(URLDecode(Content.substr(Start, End - Start)), FileLineKey));
    Start = End + 2;
  }
  Lock = std::move(Held);
  return TSessionLoad::Loaded;
}

// The file is locked and dated before it takes its final name, so from the moment any other
// process can see it as a session it is held and not expired. A clash of names (never
// expected with 128 random bits) draws a new name.
bool TFileSessionStore::Create(const std::string& Address, double ExpiresUnix, std::string& Name,
                               std::unique_ptr<TSessionLock>& Lock, std::string& Message) {
  for (int Attempt = 0; Attempt < Attempts; ++Attempt) {
    std::string Candidate = NewSessionName(Address);
    const std::string NewName = Location(Candidate) + NewEnding;
    int Fd = -1;
    std::string Error;
    const Platform::CreateResult Created = Platform::CreateNewFile(NewName, Fd, Error);
    if (Created == Platform::CreateResult::Exists) continue;
    if (Created != Platform::CreateResult::Created) {
      Message = Platform::FileErrorMessage("create session", NewName, Platform::LastErrorText());
      return false;
    }
    auto Held = std::make_unique<TFileLock>(Fd);
    Platform::TryLockFile(Fd, true);  // new and unnamed to others: always granted
    Platform::SetFileTime(Fd, ExpiresUnix);
    Platform::NewNameResult Named = Platform::MoveToNewName(NewName, Location(Candidate));
    for (int Clash = 1; Clash < Attempts && Named == Platform::NewNameResult::Exists; ++Clash) {
      Candidate = NewSessionName(Address);
      Named = Platform::MoveToNewName(NewName, Location(Candidate));
    }
    if (Named != Platform::NewNameResult::Named) {
      Message = Platform::FileErrorMessage(
          "name session", Location(Candidate),
          Named == Platform::NewNameResult::Exists ? "File exists" : Platform::LastErrorText());
      Platform::DeleteFile(NewName);
      return false;
    }
    Name = Candidate;
    Lock = std::move(Held);
    return true;
  }
  Message = "Cannot create session file in " + FFolder + ": every new name was taken";
  return false;
}

bool TFileSessionStore::SaveAndUnlock(std::unique_ptr<TSessionLock> Lock, const std::string& Name,
                                      const TSessionLines& Lines, double ExpiresUnix,
                                      std::string& Message) {
  const int Fd = FdOf(Lock.get());
  if (Fd < 0) return false;
  std::string Content;
  for (const std::string& Line : Lines) Content += URLEncode(Scramble(Line, FileLineKey)) + "\r\n";
  bool Written = false;
  for (int Attempt = 0; Attempt < Attempts && !Written; ++Attempt) {
    if (Attempt > 0) Platform::SleepMilliseconds(PauseMilliseconds);
    Written = Platform::ReplaceFileContent(Fd, Content);
  }
  if (!Written)
    Message =
        Platform::FileErrorMessage("write session", Location(Name), Platform::LastErrorText());
  // Writing moved the file's date: put the expiry back.
  Platform::SetFileTime(Fd, ExpiresUnix);
  return Written;
}

void TFileSessionStore::SetExpiry(TSessionLock* Lock, const std::string& Name, double ExpiresUnix) {
  const int Held = FdOf(Lock);
  if (Held >= 0) {
    Platform::SetFileTime(Held, ExpiresUnix);
    return;
  }
  if (!IsSessionName(Name)) return;
  const int Fd = OpenSessionFile(Location(Name));
  if (Fd < 0) return;
  Platform::SetFileTime(Fd, ExpiresUnix);
  Platform::CloseFile(Fd);
}

bool TFileSessionStore::Expiry(const std::string& Name, double& ExpiresUnix) {
  return Exists(Name) && Platform::GetFileTime(Location(Name), ExpiresUnix);
}

void TFileSessionStore::Delete(TSessionLock*, const std::string& Name) {
  if (IsSessionName(Name)) Platform::DeleteFile(Location(Name));
}

// Listing the folder costs a status call per file, so with thousands of sessions the scan
// runs once per interval across all processes, not on every request.
void TFileSessionStore::CleanupExpired(double IntervalSeconds) {
  if (IntervalSeconds > 0 &&
      !Platform::ClaimPeriodicTurn(FFolder + "/" + CleanupMarker, IntervalSeconds))
    return;
  const double Current = Platform::NowUnixSeconds();
  const std::string Abandoned = std::string(Extension) + NewEnding;
  for (const Platform::DirEntry& Entry :
       Platform::ListDirectory(FFolder, std::string("*") + Extension + "*", false)) {
    // Sessions expire at their date; files left under a new name well after it.
    double Before;
    if (IsSessionName(Entry.Name))
      Before = Current;
    else if (EndsWith(Entry.Name, Abandoned))
      Before = Current - AbandonedAfterSeconds;
    else
      continue;
    if (Entry.IsDirectory || Entry.ModifiedUnixSeconds >= Before) continue;
    const std::string FileName = FFolder + "/" + Entry.Name;
    // A file another request holds is in use, whatever its date says.
    const int Fd = OpenSessionFile(FileName);
    if (Fd < 0) continue;
    double Modified = 0;
    if (Platform::TryLockFile(Fd, true) && Platform::IsSameFile(Fd, FileName) &&
        Platform::GetFileTime(Fd, Modified) && Modified < Before)
      Platform::DeleteFile(FileName);
    Platform::CloseFile(Fd);
  }
}

}  // namespace Orvanta
