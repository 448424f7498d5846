#include "Files.hpp"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "Time.hpp"

namespace Orvanta::Platform {

bool FileExists(const std::string& Path) {
  struct stat St;
  return ::stat(Path.c_str(), &St) == 0 && !S_ISDIR(St.st_mode);
}

bool RegularFileExists(const std::string& Path) {
  struct stat St;
  return ::lstat(Path.c_str(), &St) == 0 && S_ISREG(St.st_mode);
}

bool DirectoryExists(const std::string& Path) {
  struct stat St;
  return ::stat(Path.c_str(), &St) == 0 && S_ISDIR(St.st_mode);
}

bool CreateDirectory(const std::string& Path) {
  if (::mkdir(Path.c_str(), 0755) == 0) return true;
  return errno == EEXIST && DirectoryExists(Path);
}

bool CreatePrivateDirectory(const std::string& Path) {
  if (::mkdir(Path.c_str(), 0700) == 0) return true;
  return errno == EEXIST && DirectoryExists(Path);
}

bool DeleteFile(const std::string& Path) {
  return ::unlink(Path.c_str()) == 0;
}

bool GetFileTime(const std::string& Path, double& UnixSeconds) {
  struct stat St;
  if (::stat(Path.c_str(), &St) != 0) return false;
  UnixSeconds = static_cast<double>(St.st_mtim.tv_sec) + St.st_mtim.tv_nsec / 1e9;
  return true;
}

bool SetFileTime(const std::string& Path, double UnixSeconds) {
  struct timespec Times[2];
  double Whole = std::floor(UnixSeconds);
  Times[0].tv_sec = 0;
  Times[0].tv_nsec = UTIME_OMIT;  // access time stays
  Times[1].tv_sec = static_cast<time_t>(Whole);
  Times[1].tv_nsec = static_cast<long>((UnixSeconds - Whole) * 1e9);
  return ::utimensat(AT_FDCWD, Path.c_str(), Times, 0) == 0;
}

bool GetFileInfo(const std::string& Path, DirEntry& Entry) {
  struct stat St;
  if (::stat(Path.c_str(), &St) != 0) return false;
  size_t Slash = Path.find_last_of('/');
  Entry.Name = Slash == std::string::npos ? Path : Path.substr(Slash + 1);
  Entry.IsDirectory = S_ISDIR(St.st_mode);
  Entry.Size = St.st_size;
  Entry.ModifiedUnixSeconds = static_cast<double>(St.st_mtim.tv_sec) + St.st_mtim.tv_nsec / 1e9;
  return true;
}

std::vector<DirEntry> ListDirectory(const std::string& Folder, const std::string& Pattern,
                                    bool IgnoreCase) {
  std::vector<DirEntry> Entries;
  DIR* Dir = ::opendir(Folder.empty() ? "." : Folder.c_str());
  if (Dir == nullptr) return Entries;
  const int MatchFlags = IgnoreCase ? FNM_CASEFOLD : 0;
  while (struct dirent* Item = ::readdir(Dir)) {
    std::string Name = Item->d_name;
    if (Name == "." || Name == "..") continue;
    if (::fnmatch(Pattern.c_str(), Name.c_str(), MatchFlags) != 0) continue;
    DirEntry Entry;
    if (!GetFileInfo(Folder.empty() ? Name : Folder + "/" + Name, Entry)) continue;
    Entries.push_back(std::move(Entry));
  }
  ::closedir(Dir);
  return Entries;
}

namespace {

// glibc gives the GNU strerror_r when _GNU_SOURCE is defined (g++ always defines it): it
// returns the text, which need not be in Buffer. The POSIX one returns 0 and fills Buffer.
// One overload for each keeps this building with either.
[[maybe_unused]] const char* StrErrorResult(const char* Text, const char*) {
  return Text;
}
[[maybe_unused]] const char* StrErrorResult(int Result, const char* Buffer) {
  return Result == 0 ? Buffer : nullptr;
}

// Opens Path with Flags; on failure Error gets the message for Operation and errno is kept.
int OpenForCaller(const std::string& Path, int Flags, int Mode, const char* Operation,
                  std::string& Error) {
  const int Fd = OpenFile(Path, Flags, Mode);
  if (Fd < 0) {
    const int Saved = errno;
    Error = FileErrorMessage(Operation, Path, ErrorText(Saved));
    errno = Saved;
  }
  return Fd;
}

}  // namespace

std::string ErrorText(int ErrorNumber) {
  char Buffer[256];
  const char* Text = StrErrorResult(::strerror_r(ErrorNumber, Buffer, sizeof Buffer), Buffer);
  return Text != nullptr ? std::string(Text) : "Unknown error " + std::to_string(ErrorNumber);
}

std::string LastErrorText() {
  return ErrorText(errno);
}

std::string FileErrorMessage(const std::string& Operation, const std::string& Path,
                             const std::string& Reason) {
  return "Cannot " + Operation + " file " + Path + ": " + Reason;
}

CreateResult CreateNewFile(const std::string& Path, int& Fd, std::string& Error) {
  // O_EXCL fails on any existing entry, a symbolic link included (dangling or not), so the
  // file opened is always the one just made; O_NOFOLLOW says the same for readers.
  Fd = OpenForCaller(Path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600, "create", Error);
  if (Fd >= 0) return CreateResult::Created;
  return errno == EEXIST ? CreateResult::Exists : CreateResult::Failed;
}

OpenResult OpenExistingFile(const std::string& Path, FileAccess Access, int& Fd, std::string& Error,
                            LinkPolicy Links) {
  int Flags = Access == FileAccess::Read    ? O_RDONLY
              : Access == FileAccess::Write ? O_WRONLY
                                            : O_RDWR;
  if (Links == LinkPolicy::Refuse) Flags |= O_NOFOLLOW;
  Fd = OpenForCaller(Path, Flags, 0, "open", Error);
  if (Fd >= 0) return OpenResult::Opened;
  // ELOOP is what O_NOFOLLOW answers for a link; to a caller that refuses links, a name that
  // is only a link names no file it would use.
  if (errno == ENOENT || (Links == LinkPolicy::Refuse && errno == ELOOP))
    return OpenResult::Missing;
  return OpenResult::Failed;
}

bool OpenOrCreateFile(const std::string& Path, int& Fd, std::string& Error) {
  Fd = OpenForCaller(Path, O_RDWR | O_CREAT, 0644, "create", Error);
  return Fd >= 0;
}

bool AppendToFile(const std::string& Path, const std::string& Text, std::string& Error) {
  // With O_APPEND the kernel places each write at the end of the file as it is then.
  const int Fd = OpenForCaller(Path, O_WRONLY | O_CREAT | O_APPEND, 0644, "write", Error);
  if (Fd < 0) return false;
  const bool Written = WriteAll(Fd, Text.data(), Text.size());
  if (!Written) Error = FileErrorMessage("write", Path, LastErrorText());
  CloseFile(Fd);
  return Written;
}

int64_t ReadFromFile(int Fd, void* Buffer, size_t Count) {
  for (;;) {
    const ssize_t N = ::read(Fd, Buffer, Count);
    if (N < 0 && errno == EINTR) continue;
    return N;
  }
}

int64_t SeekFile(int Fd, int64_t Offset, SeekOrigin Origin) {
  const int Whence = Origin == SeekOrigin::Start     ? SEEK_SET
                     : Origin == SeekOrigin::Current ? SEEK_CUR
                                                     : SEEK_END;
  const off_t Result = ::lseek(Fd, static_cast<off_t>(Offset), Whence);
  return Result < 0 ? -1 : static_cast<int64_t>(Result);
}

bool SetFileSize(int Fd, int64_t Size) {
  int Result;
  do {
    Result = ::ftruncate(Fd, static_cast<off_t>(Size));
  } while (Result != 0 && errno == EINTR);
  return Result == 0;
}

int OpenFile(const std::string& Path, int Flags, int Mode) {
  int Fd;
  do {
    Fd = ::open(Path.c_str(), Flags | O_CLOEXEC, Mode);
  } while (Fd < 0 && errno == EINTR);
  return Fd;
}

bool TryLockFile(int Fd, bool Exclusive) {
  return ::flock(Fd, (Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
}

// flock has no timeout, and the usual ways to bound a blocking call do not fit a library:
// an alarm signal would disturb the application's own handlers and interrupts only some
// thread, and polling with a non-blocking lock loses turns to luckier callers. So a waiter
// thread blocks in flock on a duplicate of the descriptor while the caller waits on a
// condition variable with the timeout. A flock lock belongs to the open file description
// that both descriptors share, so a lock the waiter gets is the caller's, and closing the
// duplicate leaves it held. (fcntl record locks would not do: closing any descriptor of the
// file drops them, and threads of one process never conflict.) A waiter abandoned at the
// timeout releases the lock as soon as it gets it and closes only its own duplicate; the
// state it shares with the caller lives as long as either of them needs it.
bool LockFileWithin(int Fd, bool Exclusive, int TimeoutMilliseconds) {
  if (TryLockFile(Fd, Exclusive)) return true;
  if (TimeoutMilliseconds <= 0) return false;

  struct Wait {
    std::mutex Guard;
    std::condition_variable Finished;
    bool Done = false;
    bool Granted = false;
    bool Abandoned = false;
  };
  auto State = std::make_shared<Wait>();
  const int Copy = ::fcntl(Fd, F_DUPFD_CLOEXEC, 0);
  if (Copy < 0) return false;
  const int Operation = Exclusive ? LOCK_EX : LOCK_SH;
  try {
    std::thread([State, Copy, Operation] {
      int Result;
      do {
        Result = ::flock(Copy, Operation);
      } while (Result != 0 && errno == EINTR);
      {
        std::lock_guard<std::mutex> Hold(State->Guard);
        State->Done = true;
        State->Granted = Result == 0;
        if (State->Granted && State->Abandoned) ::flock(Copy, LOCK_UN);
        // Closed before the caller hears of it, so that closing its own descriptor then
        // releases the lock at once.
        ::close(Copy);
      }
      State->Finished.notify_one();
    }).detach();
  } catch (const std::system_error&) {
    ::close(Copy);
    return false;
  }

  std::unique_lock<std::mutex> Hold(State->Guard);
  if (State->Finished.wait_for(Hold, std::chrono::milliseconds(TimeoutMilliseconds),
                               [&] { return State->Done; }))
    return State->Granted;
  State->Abandoned = true;
  return false;
}

// link() fails with EEXIST rather than replace an existing name, which rename() would do;
// the file has both names for a moment, then only the new one.
NewNameResult MoveToNewName(const std::string& From, const std::string& To) {
  if (::link(From.c_str(), To.c_str()) != 0) {
    return errno == EEXIST ? NewNameResult::Exists : NewNameResult::Failed;
  }
  ::unlink(From.c_str());
  return NewNameResult::Named;
}

void CloseFile(int Fd) {
  if (Fd >= 0) ::close(Fd);
}

bool ReadWholeFile(int Fd, std::string& Content) {
  Content.clear();
  char Chunk[65536];
  off_t Offset = 0;
  for (;;) {
    ssize_t N = ::pread(Fd, Chunk, sizeof Chunk, Offset);
    if (N < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (N == 0) return true;
    Content.append(Chunk, static_cast<size_t>(N));
    Offset += N;
  }
}

bool ReplaceFileContent(int Fd, const std::string& Content) {
  if (::ftruncate(Fd, 0) != 0 || ::lseek(Fd, 0, SEEK_SET) != 0) return false;
  return WriteAll(Fd, Content.data(), Content.size());
}

bool OverwriteFileContent(int Fd, const std::string& Content, int64_t OldSize) {
  size_t Done = 0;
  while (Done < Content.size()) {
    const ssize_t N =
        ::pwrite(Fd, Content.data() + Done, Content.size() - Done, static_cast<off_t>(Done));
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) return false;
    Done += static_cast<size_t>(N);
  }
  if (OldSize > static_cast<int64_t>(Content.size()))
    return ::ftruncate(Fd, static_cast<off_t>(Content.size())) == 0;
  return true;
}

bool GetFileTime(int Fd, double& UnixSeconds) {
  struct stat St;
  if (::fstat(Fd, &St) != 0) return false;
  UnixSeconds = static_cast<double>(St.st_mtim.tv_sec) + St.st_mtim.tv_nsec / 1e9;
  return true;
}

bool SetFileTime(int Fd, double UnixSeconds) {
  struct timespec Times[2];
  double Whole = std::floor(UnixSeconds);
  Times[0].tv_sec = 0;
  Times[0].tv_nsec = UTIME_OMIT;
  Times[1].tv_sec = static_cast<time_t>(Whole);
  Times[1].tv_nsec = static_cast<long>((UnixSeconds - Whole) * 1e9);
  return ::futimens(Fd, Times) == 0;
}

bool IsSameFile(int Fd, const std::string& Path) {
  struct stat Open, Named;
  if (::fstat(Fd, &Open) != 0 || ::stat(Path.c_str(), &Named) != 0) return false;
  return Open.st_nlink > 0 && Open.st_dev == Named.st_dev && Open.st_ino == Named.st_ino;
}

// The marker's lock makes the check and the re-dating one step: a caller that finds the lock
// taken knows another is claiming the turn right now and leaves it to that one.
bool ClaimPeriodicTurn(const std::string& MarkerPath, double IntervalSeconds) {
  struct stat St;
  const double Current = NowUnixSeconds();
  auto Due = [&](const struct stat& S) {
    const double Last = static_cast<double>(S.st_mtim.tv_sec) + S.st_mtim.tv_nsec / 1e9;
    // A marker dated in the future (a clock set back) is due too, or no turn would come.
    return Current - Last >= IntervalSeconds || Last > Current + IntervalSeconds;
  };
  if (::stat(MarkerPath.c_str(), &St) == 0 && !Due(St)) return false;
  const int Fd = OpenFile(MarkerPath, O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
  if (Fd < 0) return false;
  bool Claimed = false;
  if (TryLockFile(Fd, true)) {
    struct stat Locked;
    // Checked again under the lock: another caller may have claimed the turn meanwhile. An
    // empty marker was never claimed (it was just created), so its first turn is due.
    if (::fstat(Fd, &Locked) == 0 && (Due(Locked) || Locked.st_size == 0)) {
      // Marked with one byte once claimed, so a new empty marker counts as never claimed.
      if (Locked.st_size == 0) WriteAll(Fd, "x", 1);
      Claimed = SetFileTime(Fd, Current);
    }
  }
  CloseFile(Fd);
  return Claimed;
}

bool WriteAll(int Fd, const void* Buffer, size_t Length) {
  const char* P = static_cast<const char*>(Buffer);
  while (Length > 0) {
    ssize_t N = ::write(Fd, P, Length);
    if (N < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    P += N;
    Length -= static_cast<size_t>(N);
  }
  return true;
}

}  // namespace Orvanta::Platform
