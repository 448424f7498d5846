#include "UploadFiles.hpp"

#include "../framework/SysUtils.hpp"
#include "../platform/Files.hpp"
#include "../platform/Process.hpp"
#include "HttpEng.hpp"

namespace Orvanta {

namespace {
const char* const ListExtension = ".Uploads";
// The marker whose date tells when the folder was last swept; never taken for an upload.
const char* const SweepMarker = "Uploads.Sweep";
constexpr int CreateAttempts = 1000;       // new names tried when one is taken
constexpr uint32_t RandomBelow = 9000000;  // a temporary name's number is below this

// A name the list may hold: a plain file name of an upload, never a path, so that a list can
// only ever delete files in its own folder.
bool IsUploadFileName(const std::string& Name) {
  return !Name.empty() && Name[0] != '.' && Name.find('/') == std::string::npos &&
         Name.find('\0') == std::string::npos && Name.size() > 4 &&
         Name.compare(Name.size() - 4, 4, ".tmp") == 0;
}

// Deletes the files a list names; the list's own lock is held by the caller.
void DeleteListedFiles(const std::string& Folder, int List) {
  std::string Content;
  if (!Platform::ReadWholeFile(List, Content)) return;
  size_t Start = 0;
  while (Start < Content.size()) {
    size_t End = Content.find('\n', Start);
    if (End == std::string::npos) End = Content.size();
    const std::string Name = Content.substr(Start, End - Start);
    if (IsUploadFileName(Name)) Platform::DeleteFile(Folder + "/" + Name);
    Start = End + 1;
  }
}
}  // namespace

TRequestUploads::TRequestUploads(std::string Folder) : FFolder(std::move(Folder)) {}

TRequestUploads::~TRequestUploads() {
  if (FClaim < 0) return;
  DeleteListedFiles(FFolder, FClaim);
  Platform::DeleteFile(FClaimName);
  Platform::CloseFile(FClaim);
}

void TRequestUploads::CreateClaim() {
  for (int Attempt = 0; Attempt < CreateAttempts; ++Attempt) {
    unsigned char Random[16];
    Platform::OsRandomBytes(Random, sizeof Random);
    std::string Name;
    for (unsigned char B : Random) Name += IntToHex(B, 2);
    const std::string ListName = FFolder + "/" + Name + ListExtension;
    int Fd = -1;
    std::string Error;
    switch (Platform::CreateNewFile(ListName, Fd, Error)) {
      case Platform::CreateResult::Created:
        break;
      case Platform::CreateResult::Exists:
        continue;
      case Platform::CreateResult::Failed:
        throw EFOpenError(Error);
    }
    // A sweep may take a list in the moment between its creation and its lock, find it empty
    // and delete it: such a list names nothing any more, so a new one is made.
    if (Platform::TryLockFile(Fd, true) && Platform::IsSameFile(Fd, ListName)) {
      FClaim = Fd;
      FClaimName = ListName;
      return;
    }
    Platform::CloseFile(Fd);
  }
  throw EFOpenError(Platform::FileErrorMessage("create", FFolder + "/*" + ListExtension,
                                               "every name tried is taken"));
}

bool TRequestUploads::Record(const std::string& FileName) {
  const std::string Line = FileName + "\n";
  return IsUploadFileName(FileName) && Platform::WriteAll(FClaim, Line.data(), Line.size());
}

// Each name is put in the claim before its file exists, so that the file is removed even if
// the request dies right after creating it.
int TRequestUploads::CreateFile(const std::string& NamePart, std::string& Name) {
  if (FClaim < 0) CreateClaim();
  for (int Attempt = 0; Attempt < CreateAttempts; ++Attempt) {
    const std::string Base = IntToStr(Platform::OsRandom32() % RandomBelow) + NamePart + ".tmp";
    Name = FFolder + "/" + Base;
    if (!Record(Base))
      throw EFOpenError(Platform::FileErrorMessage("write", FClaimName, Platform::LastErrorText()));
    int Fd = -1;
    std::string Error;
    switch (Platform::CreateNewFile(Name, Fd, Error)) {
      case Platform::CreateResult::Created:
        FNames.Add(Name);
        return Fd;
      case Platform::CreateResult::Exists:
        continue;
      case Platform::CreateResult::Failed:
        throw EFOpenError(Error);
    }
  }
  throw EFOpenError(Platform::FileErrorMessage("create", FFolder + "/*" + NamePart + ".tmp",
                                               "every name tried is taken"));
}

void SweepAbandonedUploads(const std::string& Folder, double IntervalSeconds) {
  if (!Platform::ClaimPeriodicTurn(Folder + "/" + SweepMarker, IntervalSeconds)) return;
  for (const Platform::DirEntry& Entry :
       Platform::ListDirectory(Folder, std::string("*") + ListExtension, false)) {
    if (Entry.IsDirectory) continue;
    const std::string ListName = Folder + "/" + Entry.Name;
    int Fd = -1;
    std::string Error;
    if (Platform::OpenExistingFile(ListName, Platform::FileAccess::ReadWrite, Fd, Error,
                                   Platform::LinkPolicy::Refuse) != Platform::OpenResult::Opened)
      continue;
    // The lock is granted only when the request that made the list no longer runs.
    if (Platform::TryLockFile(Fd, true) && Platform::IsSameFile(Fd, ListName)) {
      DeleteListedFiles(Folder, Fd);
      Platform::DeleteFile(ListName);
    }
    Platform::CloseFile(Fd);
  }
}

}  // namespace Orvanta
