// File-system services: existence tests, folders, deletion, modification times, directory
// listing with wildcards, opening files by what the caller means to do (create new, open
// existing, append), and advisory locks that stand in for exclusive share modes. Failures
// come with the system's own error text.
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

// The system's text for an error number ("No such file or directory"), as strerror gives
// it but safe to call from several threads at once.
std::string ErrorText(int ErrorNumber);
// The system's text for the error of this thread's last failed call (errno).
std::string LastErrorText();
// The one spelling of a failed file operation: "Cannot <Operation> file <Path>: <Reason>",
// as in "Cannot create file /x/y: Permission denied". Every message about a file that could
// not be opened, created, read or written is built by it.
std::string FileErrorMessage(const std::string& Operation, const std::string& Path,
                             const std::string& Reason);

// How creating a file that must be new went.
enum class CreateResult { Created, Exists, Failed };
// Creates Path as a new, empty file, readable and writable by its owner alone (0600), and
// opens it for reading and writing in Fd. Never opens a file that is there already and never
// follows a symbolic link: any entry by that name, a dangling link included, gives Exists.
// Unless Created, Fd is -1 and Error is the message ("Cannot create file <Path>: <reason>").
CreateResult CreateNewFile(const std::string& Path, int& Fd, std::string& Error);

// What an opened file is used for.
enum class FileAccess { Read, Write, ReadWrite };
// Whether a symbolic link named by the caller is followed to its target or refused.
enum class LinkPolicy { Follow, Refuse };
// How opening a file that should exist went.
enum class OpenResult { Opened, Missing, Failed };
// Opens the file Path, which must exist, for Access; nothing is created or emptied. Missing
// when nothing has that name (or only a symbolic link, when Links refuses them). Unless
// Opened, Fd is -1 and Error is the message ("Cannot open file <Path>: <reason>").
OpenResult OpenExistingFile(const std::string& Path, FileAccess Access, int& Fd, std::string& Error,
                            LinkPolicy Links = LinkPolicy::Follow);
// Opens Path for reading and writing, creating it (0644, less the umask) when missing. The
// content stays: a caller that replaces the file empties it with SetFileSize once it holds
// the file's lock, so a file another holder is using is never emptied. False with Error set
// ("Cannot create file <Path>: <reason>").
bool OpenOrCreateFile(const std::string& Path, int& Fd, std::string& Error);
// Adds Text at the end of Path, creating the file (0644, less the umask) when missing. The
// text goes out in one write at whatever is the end of the file at that moment, so lines
// that several processes append at once never mix. False with Error set ("Cannot write file
// <Path>: <reason>").
bool AppendToFile(const std::string& Path, const std::string& Text, std::string& Error);

// The process's standard streams, for the handle streams a CGI program reads and writes.
constexpr int StandardInput = 0;
constexpr int StandardOutput = 1;
constexpr int StandardError = 2;

// Calls on an open descriptor. On failure errno is kept, so LastErrorText() tells why.
// ReadFromFile reads up to Count bytes at the current position, retrying when interrupted:
// the number read, 0 at the end, -1 on failure.
int64_t ReadFromFile(int Fd, void* Buffer, size_t Count);
// Where SeekFile counts from.
enum class SeekOrigin { Start, Current, End };
// Moves the position; the new position from the start, or -1 on failure.
int64_t SeekFile(int Fd, int64_t Offset, SeekOrigin Origin);
// Cuts the file to Size bytes or extends it with zero bytes; the position does not move.
bool SetFileSize(int Fd, int64_t Size);

// Opens a file; Flags are open(2) flags. Returns the descriptor or -1 (errno kept). Prefer the
// calls above, which say what the open is for and explain a failure.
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
// The same for a file that mostly grows or keeps its size (a queue): Content is written over
// the old content, and the file is cut only when OldSize (its size before) was larger, so a
// file that grows is never truncated, which costs a journal transaction.
bool OverwriteFileContent(int Fd, const std::string& Content, int64_t OldSize);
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
