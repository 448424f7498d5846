// The temporary files of uploads outlive a request that dies (killed by the server's timeout,
// or by a visitor who goes away). A request therefore holds a claim on its files while it runs:
// a locked list file in the upload folder that names each file before the file is made. The
// lock ends with the process that held it, however it ends, so a later request can tell the
// files of dead requests from those of running ones and remove them. Internal to the engine.
#pragma once

#include <string>

namespace Orvanta {

class TUploadClaim {
 public:
  // Creates and locks a new list file "<random>.Uploads" in Folder; raises EFOpenError when
  // none can be made.
  explicit TUploadClaim(const std::string& Folder);
  // Deletes every file named in the list that still exists, then the list itself.
  ~TUploadClaim();
  TUploadClaim(const TUploadClaim&) = delete;
  TUploadClaim& operator=(const TUploadClaim&) = delete;

  const std::string& Folder() const { return FFolder; }
  // Names the file FileName (a name in the folder, no path) in the list. Called before the file
  // is created, so that no file exists that the list does not name. False when the list could
  // not be written: the file must not be created then.
  bool Record(const std::string& FileName);

 private:
  std::string FFolder, FListName;
  int FList = -1;
};

// Removes the upload files of requests that no longer run, and their lists, in Folder: at most
// once per IntervalSeconds across all processes (0: every call). Files named in a list that
// another request still holds are left alone.
void SweepAbandonedUploads(const std::string& Folder, double IntervalSeconds);

}  // namespace Orvanta
