// File-system services: existence tests, folders, deletion, modification times, directory
// listing with wildcards, and advisory locks that stand in for exclusive share modes.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace Orvanta::Platform {

bool FileExists(const std::string& Path);       // a regular file (or anything but a folder)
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
void CloseFile(int Fd);

// Whole-file operations on an open descriptor (used while its lock is held): read it all
// from the start, replace its content, set its modification time, and tell whether Path
// still names this very file (it may have been deleted or replaced meanwhile).
bool ReadWholeFile(int Fd, std::string& Content);
bool ReplaceFileContent(int Fd, const std::string& Content);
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
