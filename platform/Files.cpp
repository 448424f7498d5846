#include "Files.hpp"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>

#include "Time.hpp"

namespace Orvanta::Platform {

bool FileExists(const std::string& Path) {
  struct stat St;
  return ::stat(Path.c_str(), &St) == 0 && !S_ISDIR(St.st_mode);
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
