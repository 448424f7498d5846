// File-system services: existence tests, folders, deletion, modification times, directory
// listing with wildcards, and advisory locks that stand in for exclusive share modes.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace Orvanta::Platform {

bool FileExists(const std::string& Path);  // a regular file (or anything but a folder)
// A regular file by that very name: false for a symbolic link, whatever it points to.
bool RegularFileExists(const std::string& Path);
bool DirectoryExists(const std::string& Path);  // a folder
bool CreateDirectory(const std::string& Path);  // one level; true when it exists afterwards
// One level, readable by its owner alone (0700), for folders that hold session and upload
// files; a folder that exists already keeps its mode. True when it exists afterwards.
bool CreatePrivateDirectory(const std::string& Path);
bool DeleteFile(const std::string& Path);

// Modification time as seconds since the Unix epoch (with fraction); false when missing.
bool GetFileTime(const std::string& Path, double& UnixSeconds);
bool SetFileTime(const std::string& Path, double UnixSeconds);

// One entry of a directory listing.
struct DirEntry {
  std::string Name;  // file-name part only
  bool IsDirectory = false;
  int64_t Size = 0;
  double ModifiedUnixSeconds = 0;
};

// Facts about one file or folder; false when it does not exist.
bool GetFileInfo(const std::string& Path, DirEntry& Entry);

// Entries of Folder whose names match the shell wildcard Pattern ('*', '?'), compared with
// or without regard to case. "." and ".." are left out. Empty when the folder cannot be read.
std::vector<DirEntry> ListDirectory(const std::string& Folder, const std::string& Pattern,
                                    bool IgnoreCase);

// Opens a file; Flags are open(2) flags. Returns the descriptor or -1 (errno kept).
int OpenFile(const std::string& Path, int Flags, int Mode = 0644);
// Takes an advisory lock without waiting: Exclusive or shared. False when another holder
// has a conflicting lock ("busy").
bool TryLockFile(int Fd, bool Exclusive);
// Takes an advisory lock, waiting up to TimeoutMilliseconds for a holder to let go (not at
// all when 0 or less). False when the time passed or locking failed; after a timeout the
// caller closes Fd and never locks it again, because a late grant is released for it.
bool LockFileWithin(int Fd, bool Exclusive, int TimeoutMilliseconds);
void CloseFile(int Fd);

// How giving a file a name that must be new went.
enum class NewNameResult { Named, Exists, Failed };
// Gives the file From the name To, never replacing a file To already names (Exists: From
// stays as it was). The file itself is not touched: an open descriptor and its lock stay
// valid.
NewNameResult MoveToNewName(const std::string& From, const std::string& To);

// Whole-file operations on an open descriptor (used while its lock is held): read it all
// from the start, replace its content, get or set its modification time, and tell whether Path
// still names this very file (it may have been deleted or replaced meanwhile).
bool ReadWholeFile(int Fd, std::string& Content);
bool ReplaceFileContent(int Fd, const std::string& Content);
bool GetFileTime(int Fd, double& UnixSeconds);
bool SetFileTime(int Fd, double UnixSeconds);
bool IsSameFile(int Fd, const std::string& Path);

// Decides which of several processes and threads runs a periodic job now: true for exactly
// one caller once IntervalSeconds have passed since the last turn was claimed. The last turn
// is the modification time of MarkerPath (created when missing), so separate processes
// agree without talking to each other.
bool ClaimPeriodicTurn(const std::string& MarkerPath, double IntervalSeconds);

// Writes all of Buffer to a descriptor, retrying on short writes and interrupts.
bool WriteAll(int Fd, const void* Buffer, size_t Length);

}  // namespace Orvanta::Platform
